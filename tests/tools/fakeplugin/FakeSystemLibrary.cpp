// Stands for a system library a plug-in links, such as JACK's client library:
// it allocates when it is loaded and never frees, which loses nothing while
// it stays loaded.

namespace {

// Volatile, so that no compiler leaves out an allocation nothing reads.
char* volatile startUpObject = nullptr;

struct StartUp {
    StartUp() { startUpObject = new char[4111]; }
} startUp;

} // namespace

extern "C" __attribute__((visibility("default"))) bool FakeSystemLibraryStarted() { return startUpObject != nullptr; }
