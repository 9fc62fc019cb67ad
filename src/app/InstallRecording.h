// What an install reads of the installer itself: the list of the payload's files, the payload's
// proof of wholeness, and the uninstaller it leaves beside the product.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Streams.h"
#include "install/InstallSession.h"

// The files the payload archive holds below prefix ("c:\maker\folder", compared as Windows compares
// names), relative to it in archive order, their stamps, and the size of all its content: from the
// archive's index when it begins with one, else from its entries. Throws EBackupError when they cannot
// be read.
PayloadContents ListPayload(std::unique_ptr<TStream> archive, const std::string& prefix);

// The uninstaller this installer carries, decoded: its resource UNINSTALLER holds it as a compressed
// FileData value, which costs the installer half the uninstaller's size. Throws when the installer
// carries none or it does not decode.
std::vector<uint8_t> UninstallerBytes();
// Whether bytes are the payload the installer was made with: their SHA-256 against the one in its
// resource PAYLOAD_SHA256. False also when that resource is missing.
bool PayloadIsWhole(const void* bytes, size_t size);
