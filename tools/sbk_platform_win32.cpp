// sbk's platform helpers on Windows (ANSI calls).
#include <windows.h>
#include <io.h>

#include <algorithm>

#include "framework/SysUtils.h"
#include "sbk_platform.h"

namespace sbkcli {

namespace {
void Walk(const std::string& dir, const std::string& relative, std::vector<FoundFile>& out) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
        throw Exception("Cannot read folder " + dir + ": error " + std::to_string(GetLastError()));
    }
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Walk(path, rel, out);
            continue;
        }
        const int64_t size = int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        out.push_back(FoundFile{rel, path, size});
    } while (FindNextFileA(find, &data));
    FindClose(find);
}
}  // namespace

std::vector<FoundFile> ListFilesBelow(const std::string& folder) {
    std::vector<FoundFile> files;
    Walk(folder, "", files);
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return a.relative < b.relative; });
    return files;
}

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FolderName(const std::string& folder) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    std::string path = n > 0 && n < sizeof full ? std::string(full, n) : folder;
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool StdinIsTerminal() { return _isatty(0) != 0; }
bool StderrIsTerminal() { return _isatty(2) != 0; }

}  // namespace sbkcli
