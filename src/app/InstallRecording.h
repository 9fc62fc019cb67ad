// What an install leaves so that the product can be removed again: the list of the payload's files,
// the uninstaller beside the product, its record and the entry in the system's list of programs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Streams.h"

// The files the payload archive holds below prefix ("c:\maker\folder", compared as Windows compares
// names), relative to it in archive order, and the size of all its content: from the archive's index
// when it begins with one, else from its entries. Throws EBackupError when they cannot be read.
struct PayloadContents {
    std::vector<std::string> files;
    int64_t contentSize = 0;
};
PayloadContents ListPayload(std::unique_ptr<TStream> archive, const std::string& prefix);

// Writes the uninstaller this installer carries (its resource UNINSTALLER) into folder, whole or not
// at all: under a temporary name first, then over an earlier one. Throws naming the file and why.
// Returns its size in bytes.
int64_t PlaceUninstaller(const std::string& folder);
