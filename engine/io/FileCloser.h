#pragma once

#include <cstdio>
#include <memory>

namespace qel {

// Closes a C stream when its owner goes: the readers' early throws leave no
// descriptor open. Any thread; one owner per stream.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

} // namespace qel
