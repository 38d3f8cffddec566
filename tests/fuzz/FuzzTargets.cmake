# The libFuzzer targets, one line each:
#   quorvex_fuzz_target(<name> SOURCES <files from the repository root>... [LIBS <engine libraries>...])
# <name> is the executable and the smoke test (fuzz_<name>); seeds live in
# tests/fuzz/corpus/<name>/ and an optional dictionary in tests/fuzz/<name>.dict.
# SOURCES are compiled with the fuzzer's instrumentation; LIBS (qel_core,
# qel_elements, qel_circuit...) build whole engine libraries the same way.
quorvex_fuzz_target(wav_reader
  SOURCES tests/fuzz/WavReaderFuzz.cpp engine/elements/AudioFileRead.cpp
          engine/core/QELException.cpp engine/core/Util.cpp)
quorvex_fuzz_target(preset_file
  SOURCES tests/fuzz/PresetFileFuzz.cpp plugin/controller/PresetFile.cpp
          engine/core/QELException.cpp engine/core/Util.cpp)
