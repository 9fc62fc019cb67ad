// The temporary folder and the few file calls the embedded-file component makes (POSIX and Win32 sides).
#pragma once
#include <string>

// The user's temporary folder without a trailing separator (Windows: GetTempPathA).
std::string TempFolder();
// Creates path empty only if no file of that name exists; false when it exists or cannot be made.
bool CreateNewFile(const std::string& path);
bool FileExists(const std::string& path);
// Deletes a file; failures are ignored.
void DeleteFileQuietly(const std::string& path);
// The seconds (0 to 59) of the local time of day.
int ClockSeconds();
