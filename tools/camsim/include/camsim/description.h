#pragma once
// The camera description file: identity, behaviour settings, storages, properties and files.
#include <string>

#include "camsim/device.h"

namespace camsim {

// Loads a description into `device`. False with a reason on any malformed or unsafe entry.
bool loadDescription(Device& device, const std::string& path, std::string* error);
bool loadDescriptionText(Device& device, const std::string& json, std::string* error);

// A serial number may become part of a path or a lock name on the computer side: only
// letters, digits, '-' and '_', 1 to 32 of them.
bool safeSerial(const std::string& s);

// Raw layouts of the raw properties, encoded from their JSON form.
//   "strings":      {"strings": [..]}          a u16 LE count, then PTP strings
//   "folder":       {"name": .., "number": n}  13-byte PTP string field, u32 folder number
//   "folderlist":   {"current": i, "folders": [{"name","number","maxFrame","status"}, ..]}
//   "hex":          {"hex": "00ff.."}
bool encodeRawLayout(const std::string& layout, const std::string& json, std::vector<uint8_t>& out,
                     std::string* error);

}  // namespace camsim
