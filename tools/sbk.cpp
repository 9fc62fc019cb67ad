// sbk: makes, lists, tests and extracts backup archives (.sbk), the form the installer's payload takes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveWriter.h"
#include "archive/ArchiveReader.h"
#include "archive/backup.h"
#include "sbk_platform.h"

namespace {

const char kUsage[] =
    "usage: sbk COMMAND ...\n"
    "  create ARCHIVE DIR [--prefix PATH] [--title TEXT] [--level 0-9] [--volume-size BYTES]\n"
    "  list ARCHIVE\n"
    "  test ARCHIVE\n"
    "  extract ARCHIVE DIR [--mode all|no-overwrite|newer|existing|existing-newer] [--flat]\n"
    "sbk COMMAND --help tells more.\n";

const std::map<std::string, std::string> kHelp = {
    {"create",
     "usage: sbk create ARCHIVE DIR [--prefix PATH] [--title TEXT] [--level 0-9] [--volume-size BYTES]\n"
     "Archives every file below DIR. An entry is named PREFIX\\path-below-DIR (default prefix c:\\ and\n"
     "DIR's own name); its stamp is the file's modification time in local time. --level is zlib's level\n"
     "(default 6). --volume-size splits the archive into volumes ARCHIVE, then .002, .003, ...\n"},
    {"list", "usage: sbk list ARCHIVE\nPrints the title, total size and file count, then one line per entry:\n"
             "stamp, content size, stored name.\n"},
    {"test", "usage: sbk test ARCHIVE\nReads and inflates every block of every volume and checks the structure\n"
             "and the file list against the entries; writes nothing.\n"},
    {"extract",
     "usage: sbk extract ARCHIVE DIR [--mode all|no-overwrite|newer|existing|existing-newer] [--flat]\n"
     "Restores the files below DIR, keeping their stored folders (without the drive) unless --flat.\n"
     "--mode chooses which files are written (default all). Later volumes are looked for beside ARCHIVE;\n"
     "on a terminal a missing one is asked for.\n"},
};

struct UsageError {
    std::string text;
};

// Positional arguments and --options (each option takes a value unless listed as a flag).
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool help = false;
};

Args Parse(int argc, char** argv, const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
    Args args;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            args.help = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            bool known = false;
            for (const auto& v : valued)
                if (a == "--" + v) {
                    if (i + 1 >= argc) throw UsageError{a + " needs a value"};
                    args.options[v] = argv[++i];
                    known = true;
                }
            for (const auto& f : flags)
                if (a == "--" + f) args.options[f] = "1", known = true;
            if (!known) throw UsageError{"unknown option " + a};
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}

int64_t ParseInteger(const std::string& option, const std::string& text, int64_t low, int64_t high) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < low || v > high)
        throw UsageError{"--" + option + " " + text + ": expected a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high)};
    return v;
}

int Create(const Args& args) {
    if (args.positional.size() != 2) throw UsageError{"create takes ARCHIVE and DIR"};
    const std::string& archive = args.positional[0];
    const std::string& dir = args.positional[1];
    sbk::WriterOptions options;
    if (args.options.count("level")) options.level = static_cast<int>(ParseInteger("level", args.options.at("level"), 0, 9));
    if (args.options.count("volume-size"))
        options.volumeSize = ParseInteger("volume-size", args.options.at("volume-size"), 1, INT64_MAX);
    if (args.options.count("title")) options.title = args.options.at("title");
    if (!sbkcli::IsFolder(dir)) throw Exception(dir + " is not a folder");

    std::string prefix = args.options.count("prefix") ? args.options.at("prefix") : "c:\\" + sbkcli::FolderName(dir);
    while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
    FileSystem& fs = HostFileSystem();
    std::vector<sbk::SourceFile> files;
    for (const auto& found : sbkcli::ListFilesBelow(dir)) {
        std::string stored = found.relative;
        for (char& c : stored)
            if (c == '/') c = '\\';
#ifndef _WIN32
        // On POSIX a backslash is part of a name, but in the archive it separates folders.
        if (found.relative.find('\\') != std::string::npos)
            throw Exception(found.path + ": a name with a backslash cannot be stored");
#endif
        sbk::SourceFile f;
        f.storedName = prefix + "\\" + stored;
        f.path = found.path;
        f.size = found.size;
        if (!fs.FileStamp(found.path, f.stamp)) throw Exception("Cannot read the time of " + found.path);
        files.push_back(f);
    }
    sbk::WriteArchive(archive, files, options, fs);
    return 0;
}

int List(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"list takes ARCHIVE"};
    sbk::ArchiveReader reader(args.positional[0], HostFileSystem());
    std::printf("title: %s\ntotal size: %d\nfiles: %d\n", reader.Title().c_str(), reader.TotalSize(), reader.FileCount());
    sbk::ArchiveReader::Entry e;
    while (reader.Next(e)) {
        const int64_t size = reader.ReadContent(nullptr, false);
        std::printf("%s %12lld %s\n", sbk::StampText(e.stamp).c_str(), static_cast<long long>(size), e.name.c_str());
    }
    return 0;
}

int Test(const Args& args) {
    if (args.positional.size() != 1) throw UsageError{"test takes ARCHIVE"};
    sbk::ArchiveReader reader(args.positional[0], HostFileSystem());
    std::string list;
    bool haveList = false;
    std::vector<std::string> lines;
    int64_t total = 0;
    int32_t files = 0;
    sbk::ArchiveReader::Entry e;
    while (reader.Next(e)) {
        const bool isList = e.name == sbk::kFileListName;
        const int64_t size = reader.ReadContent(
            [&](const uint8_t* p, size_t n) {
                if (isList) list.append(reinterpret_cast<const char*>(p), n);
            },
            true);
        total += size;
        if (isList) {
            haveList = true;
            continue;
        }
        ++files;
        lines.push_back(e.name + "\t" + std::to_string(e.stamp) + "=" + std::to_string(size) + "\r\n");
    }
    std::string expected;
    for (const auto& l : lines) expected += l;
    if (!haveList) throw Exception("the archive has no " + std::string(sbk::kFileListName) + " entry");
    if (list != expected) throw Exception("the file list does not match the entries that follow it");
    if (files != reader.FileCount())
        throw Exception("the header counts " + std::to_string(reader.FileCount()) + " files, the archive holds " +
                        std::to_string(files));
    if (total != reader.TotalSize() && !(total > INT32_MAX && reader.TotalSize() == INT32_MAX))
        throw Exception("the header's total size is " + std::to_string(reader.TotalSize()) + ", the content is " +
                        std::to_string(total) + " bytes");
    std::printf("ok: %d files, %lld bytes, %d volume(s)\n", files, static_cast<long long>(total), reader.Volumes());
    return 0;
}

int Extract(const Args& args) {
    if (args.positional.size() != 2) throw UsageError{"extract takes ARCHIVE and DIR"};
    const std::string& archive = args.positional[0];
    const std::string& dir = args.positional[1];
    static const std::map<std::string, TRestoreMode> modes = {{"all", rmAll},
                                                              {"no-overwrite", rmNoOverwrite},
                                                              {"newer", rmNewer},
                                                              {"existing", rmExisting},
                                                              {"existing-newer", rmExistingNewer}};
    TRestoreMode mode = rmAll;
    if (args.options.count("mode")) {
        auto it = modes.find(args.options.at("mode"));
        if (it == modes.end()) throw UsageError{"unknown --mode " + args.options.at("mode")};
        mode = it->second;
    }
    if (!HostFileSystem().FileExists(archive)) throw Exception(archive + ": no such archive");

    TBackupFile backup(nullptr);
    backup.SetRestoreMode(mode);
    backup.SetRestoreFullPath(!args.options.count("flat"));

    const bool bar = sbkcli::StderrIsTerminal();
    int shown = -1;
    backup.OnProgress.call = [&](TObject*, const std::string& file, TPercentage percent, bool&) {
        if (!bar || (percent == shown && !file.empty())) return;
        shown = percent;
        const int width = 30, filled = percent * width / 100;
        std::string name = file.size() > 40 ? "..." + file.substr(file.size() - 37) : file;
        std::fprintf(stderr, "\r[%s%s] %3d%% %-40s", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), percent, name.c_str());
        if (file.empty()) std::fputc('\n', stderr);
    };

    std::string missingVolume;
    backup.OnNeedDisk.call = [&](TObject*, uint16_t disk, bool& go) {
        char ext[16];
        std::snprintf(ext, sizeof ext, ".%03u", unsigned(disk));
        const std::string name = sbk::ChangeFileExt(archive, ext);
        if (HostFileSystem().FileExists(name)) return;  // present: no need to ask
        if (!sbkcli::StdinIsTerminal()) {
            missingVolume = name;
            go = false;
            return;
        }
        std::fprintf(stderr, "\nsbk: volume %u (%s) is missing: put it there and press Enter, or type q to stop: ",
                     unsigned(disk), name.c_str());
        std::string answer;
        if (!std::getline(std::cin, answer) || answer == "q" || answer == "Q") {
            missingVolume = name;
            go = false;
        }
    };
    int32_t reported = 0;
    backup.OnError.call = [&](TObject*, int32_t code, const std::string&) { reported = code; };

    if (backup.Restore(archive, dir)) return 0;
    if (reported) throw Exception(BackupErrorText(reported) + ": " + backup.ErrorDetail());
    if (!missingVolume.empty()) throw Exception("volume " + missingVolume + " not found; the restore stopped");
    throw Exception("the restore stopped before the end of the archive");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        Args args;
        if (command == "create") {
            args = Parse(argc, argv, {"prefix", "title", "level", "volume-size"}, {});
        } else if (command == "extract") {
            args = Parse(argc, argv, {"mode"}, {"flat"});
        } else if (command == "list" || command == "test") {
            args = Parse(argc, argv, {}, {});
        } else {
            throw UsageError{"unknown command " + command};
        }
        if (args.help) {
            std::fputs(kHelp.at(command).c_str(), stdout);
            return 0;
        }
        if (command == "create") return Create(args);
        if (command == "list") return List(args);
        if (command == "test") return Test(args);
        return Extract(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sbk: %s\n%s", e.text.c_str(), kUsage);
        return 2;
    } catch (const sbk::EBackupError& e) {
        std::fprintf(stderr, "sbk: %s: %s: %s\n", command.c_str(), e.Message().c_str(), e.Detail().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sbk: %s: %s\n", command.c_str(), e.what());
        return 1;
    }
}
