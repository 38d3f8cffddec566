# The libFuzzer targets, one line each:
#   quorvex_fuzz_target(<name> [RUNS <n>] SOURCES <files from the repository root>... [LIBS <engine libraries>...])
# <name> is the executable and the smoke test (fuzz_<name>); seeds live in
# tests/fuzz/corpus/<name>/ and an optional dictionary in tests/fuzz/<name>.dict.
# SOURCES are compiled with the fuzzer's instrumentation; LIBS (qel_core, qel_kernels,
# qel_elements, qel_circuit, qel_io, qel_description, qel_ui, quorvex_vst3, quorvex_vst3_host,
# quorvex_processor, or an imported dependency) build whole libraries the same way.
# RUNS caps the executions of the target's smoke test below QUORVEX_FUZZ_RUNS
# (for targets whose inputs take long to run).
quorvex_fuzz_target(wav_reader
  SOURCES tests/fuzz/WavReaderFuzz.cpp engine/elements/AudioFileRead.cpp
          engine/core/QELException.cpp engine/core/Util.cpp)
quorvex_fuzz_target(system_description
  SOURCES tests/fuzz/SystemDescriptionFuzz.cpp
  LIBS qel_core qel_elements qel_circuit qel_description)
quorvex_fuzz_target(ui_description
  SOURCES tests/fuzz/UiDescriptionFuzz.cpp plugin/processor/ParameterLayout.cpp
  LIBS qel_core qel_ui quorvex_vst3)
quorvex_fuzz_target(state_stream
  SOURCES tests/fuzz/StateStreamFuzz.cpp
  LIBS quorvex_processor quorvex_vst3_host)
quorvex_fuzz_target(audio_file
  SOURCES tests/fuzz/AudioFileFuzz.cpp tools/render/AudioFileReader.cpp tools/render/AudioBuffer.cpp
          tools/render/RenderError.cpp
  LIBS qel_core PkgConfig::SNDFILE)
quorvex_fuzz_target(preset_file
  SOURCES tests/fuzz/PresetFileFuzz.cpp plugin/controller/PresetFile.cpp
          engine/core/QELException.cpp engine/core/Util.cpp)
# Every input it builds runs a circuit for six blocks.
quorvex_fuzz_target(circuit_description RUNS 5000
  SOURCES tests/fuzz/CircuitDescriptionFuzz.cpp
  LIBS qel_core qel_elements qel_circuit qel_description)
