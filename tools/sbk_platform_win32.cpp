// sbk's platform helpers on Windows (ANSI calls).
#include <windows.h>
#include <io.h>


#include "framework/SysUtils.h"
#include "sbk_platform.h"

namespace sbkcli {

namespace {
// Closes a search handle on every way out, an exception from a subfolder included.
class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    ~FindHandle() {
        // A failed search may be wrapped too; there is then nothing to close.
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    // A copy would close the same handle a second time.
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Appends what lies below dir and returns the number of entries counted, which the caller uses to
// recognise an empty folder. The search handle stays open during the recursion, one for each
// level.
size_t Walk(const std::string& dir, const std::string& relative, Listing& out) {
    WIN32_FIND_DATAA data;
    FindHandle find(FindFirstFileA((dir + "\\*").c_str(), &data));
    if (find.get() == INVALID_HANDLE_VALUE) {
        // The pattern matched nothing at all, not even "."; an empty drive root does this. It
        // counts as empty, not as a failure.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
        throw Exception("Cannot read folder " + dir + ": " + LastSystemError());
    }
    size_t found = 0;
    do {
        const std::string name = data.cFileName;
        // continue in a do-while jumps to the condition, so FindNextFileA still moves on to the
        // next entry.
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                out.notStored.push_back(path + ": a link to a folder");
            else if (Walk(path, rel, out) == 0)
                out.notStored.push_back(path + ": an empty folder");
            // Links to folders count as well, so a folder holding just such a link is not reported
            // as empty.
            ++found;
            continue;
        }
        // Widened before the shift so the high half is not lost: high 1 and low 5 give 4294967301.
        const int64_t size = int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        out.files.push_back(FoundFile{rel, path, size});
        ++found;
    } while (FindNextFileA(find.get(), &data));
    // FindNextFileA returns zero both at the end and on failure; the error code must be read
    // before another call replaces it.
    if (GetLastError() != ERROR_NO_MORE_FILES) throw Exception("Cannot read folder " + dir + ": " + LastSystemError());
    return found;
}
}  // namespace

void WalkFolder(const std::string& folder, Listing& listing) { Walk(folder, "", listing); }

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FolderName(const std::string& folder) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    // On success n is the length without the terminator; for a buffer that is too small it is the
    // size needed, hence the upper check. Otherwise the path is used as given.
    std::string path = n > 0 && n < sizeof full ? std::string(full, n) : folder;
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    // "C:\work\" has lost its last separator and gives "work"; "C:\" is kept at three characters
    // and gives "".
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Compares the absolute spellings without regard to case, then asks for the attributes once, since
// equal names alone do not prove that the file exists.
bool SameFile(const std::string& a, const std::string& b) {
    char fullA[MAX_PATH], fullB[MAX_PATH];
    const DWORD na = GetFullPathNameA(a.c_str(), sizeof fullA, fullA, nullptr);
    const DWORD nb = GetFullPathNameA(b.c_str(), sizeof fullB, fullB, nullptr);
    return na > 0 && na < sizeof fullA && nb > 0 && nb < sizeof fullB && lstrcmpiA(fullA, fullB) == 0 &&
           GetFileAttributesA(fullA) != INVALID_FILE_ATTRIBUTES;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, std::string& why) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    why = LastSystemError();
    return false;
}

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }
// A console, not merely a character device: the C runtime takes NUL for a terminal.
bool IsConsole(DWORD which) {
    DWORD mode;
    // GetConsoleMode fails for files, pipes and NUL; the mode itself is not used.
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}
bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

}  // namespace sbkcli
