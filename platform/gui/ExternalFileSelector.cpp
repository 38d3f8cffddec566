#include "platform/gui/ExternalFileSelector.h"

#include "platform/gui/ChildProcess.h"

namespace VSTGUI {

ExternalFileSelector::ExternalFileSelector(CFrame* parent, Style style) : CNewFileSelector(parent, style) {}

std::vector<std::string> ExternalFileSelector::patterns() const {
    std::vector<std::string> list;
    for (const CFileExtension& e : getFileExtensions())
        if (!e.getExtension().empty())
            list.push_back("*." + e.getExtension());
    if (list.empty())
        if (const CFileExtension* e = getDefaultExtension(); e != nullptr && !e->getExtension().empty())
            list.push_back("*." + e->getExtension());
    return list;
}

std::string ExternalFileSelector::startPath() const {
    std::string path = getInitialDirectory();
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (getStyle() == kSelectSaveFile)
        path += getDefaultSaveName();
    return path;
}

std::vector<std::string> ExternalFileSelector::zenityCommand() const {
    std::vector<std::string> argv{"zenity", "--file-selection"};
    if (!getTitle().empty())
        argv.push_back("--title=" + getTitle());
    if (getStyle() == kSelectSaveFile) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    } else if (getStyle() == kSelectDirectory) {
        argv.push_back("--directory");
    } else if (getAllowMultiFileSelection()) {
        argv.push_back("--multiple");
        argv.push_back("--separator=\n");
    }
    if (const std::string start = startPath(); !start.empty())
        argv.push_back("--filename=" + start);
    if (getStyle() != kSelectDirectory)
        for (const std::string& pattern : patterns())
            argv.push_back("--file-filter=" + pattern);
    return argv;
}

std::vector<std::string> ExternalFileSelector::kdialogCommand() const {
    std::vector<std::string> argv{"kdialog"};
    if (!getTitle().empty()) {
        argv.push_back("--title");
        argv.push_back(getTitle());
    }
    switch (getStyle()) {
    case kSelectFile:
        if (getAllowMultiFileSelection()) {
            argv.push_back("--multiple");
            argv.push_back("--separate-output");
        }
        argv.push_back("--getopenfilename");
        break;
    case kSelectSaveFile:
        argv.push_back("--getsavefilename");
        break;
    case kSelectDirectory:
        argv.push_back("--getexistingdirectory");
        break;
    }
    const std::string start = startPath();
    argv.push_back(start.empty() ? "." : start);
    if (getStyle() != kSelectDirectory) {
        std::string filter;
        for (const std::string& pattern : patterns())
            filter += (filter.empty() ? "" : " ") + pattern;
        if (!filter.empty())
            argv.push_back(filter);
    }
    return argv;
}

bool ExternalFileSelector::runModalInternal() {
    std::string output;
    int status = ChildProcess::run(zenityCommand(), &output);
    if (status < 0)
        status = ChildProcess::run(kdialogCommand(), &output);
    if (status != 0)
        return false; // cancelled, failed, or no dialog program
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        if (end > start)
            result.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return !result.empty();
}

} // namespace VSTGUI
