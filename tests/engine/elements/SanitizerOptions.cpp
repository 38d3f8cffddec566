// Allocation-failure tests ask for absurd sizes and expect std::bad_alloc;
// under AddressSanitizer that needs the allocator to fail instead of abort.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif
