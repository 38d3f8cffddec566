#pragma once

// One benchmark case per element type that runs in the product, registered
// once the program has started (the product is built to find them).
void registerElementTypeBenchmarks();
