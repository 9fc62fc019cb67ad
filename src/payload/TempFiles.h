// The temporary folder and the few file calls the embedded-file component makes (POSIX and Win32 sides).
#pragma once
#include <string>

// The user's temporary folder without a trailing separator (Windows: GetTempPathA).
std::string TempFolder();
enum class NewFile { Created, Taken, Failed };
// Creates path empty only if nothing of that name exists: Taken when something does, Failed with the
// system's reason in why when the file cannot be made for any other reason.
NewFile CreateNewFile(const std::string& path, std::string& why);
bool FileExists(const std::string& path);
// Deletes a file; failures are ignored.
void DeleteFileQuietly(const std::string& path);
// The seconds (0 to 59) of the local time of day.
int ClockSeconds();
