# The product's version, the one place a release changes it. The plug-in
# factory publishes all four parts, the editor the first three;
# plugin/processor/ProductVersion.h is generated from these. The processor
# reports a version number of its own, which has not followed the product's
# and is kept as hosts know it. Read by the main build and by any build that
# compiles the processor on its own (the fuzz targets').
set(QUORVEX_VERSION 1.0.5.0)
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" QUORVEX_VERSION_SHORT "${QUORVEX_VERSION}")
set(QUORVEX_PROCESSOR_VERSION_NUMBER 1030)
