/*
 * Builds the simulated camera from a JSON description. A description file is first merged with the
 * bases it names, while one given as text goes straight to load, which walks identity, behaviour,
 * storages, properties and files in that order. The order matters, because files take their make,
 * model, size and folder from the first two. Helpers throw on bad input, and the public loaders
 * turn that into false and a message. load writes to the device as it goes, so after a failure the
 * device may hold part of the description.
 */
#include "camsim/description.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "camsim/imagegen.h"

namespace camsim {

using nlohmann::json;

namespace {

// A type of its own so that parseProperty can catch it alone and put the property's code before
// the message.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Texts let a description write its codes in hex: base 0 reads "0xD18B" as 53643. used must reach
// the end of the text, so "12ab" is refused, and so is a number too large for 64 bits.
int64_t number(const json& j, const std::string& what) {
    if (j.is_number_integer()) return j.get<int64_t>();
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        size_t used = 0;
        try {
            long long v = std::stoll(s, &used, 0);
            if (used == s.size()) return v;
        } catch (const std::exception&) {
        }
    }
    throw Bad(what + ": not an integer");
}

// The key also serves as the name in the message. Only a missing key gives the fallback; a null
// value throws.
int64_t number(const json& obj, const char* key, int64_t fallback) {
    if (!obj.contains(key)) return fallback;
    return number(obj.at(key), key);
}

// The default limit of 254 is the longest text that Writer::str encodes without cutting it. Length
// and characters are checked on the description's text; a fallback is returned as it is.
std::string text(const json& obj, const char* key, const std::string& fallback, size_t maxLen = 254) {
    if (!obj.contains(key)) return fallback;
    if (!obj.at(key).is_string()) throw Bad(std::string(key) + ": not a text");
    std::string s = obj.at(key).get<std::string>();
    if (s.size() > maxLen) throw Bad(std::string(key) + ": longer than " + std::to_string(maxLen));
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) throw Bad(std::string(key) + ": characters outside printable ASCII");
    return s;
}

// Names must match exactly, case included: "uint8" is refused.
uint16_t typeOf(const std::string& t) {
    static const std::pair<const char*, uint16_t> names[] = {
        {"INT8", ptp::INT8},   {"UINT8", ptp::UINT8},   {"INT16", ptp::INT16}, {"UINT16", ptp::UINT16},
        {"INT32", ptp::INT32}, {"UINT32", ptp::UINT32}, {"STR", ptp::STR},     {"raw", ptp::kRawType}};
    for (auto& n : names)
        if (t == n.first) return n.second;
    throw Bad("unknown type " + t);
}

// normalise leaves a value that fits unchanged and wraps one that does not, so any difference is
// an error: 300 as UINT8 wraps to 44 and throws.
int64_t checkedValue(uint16_t type, int64_t v, const std::string& what) {
    if (normalise(type, v) != v) throw Bad(what + ": value out of the type's range");
    return v;
}

// Encodes the text and fills it with zeros to a fixed width. In the 13-byte fields used below, the
// count byte, five characters and the terminator take 1 + 10 + 2 bytes, so a sixth character
// throws.
void ptpStringField(std::vector<uint8_t>& out, const std::string& s, size_t fieldBytes) {
    Writer w;
    w.str(s);
    std::vector<uint8_t> b = w.take();
    if (b.size() > fieldBytes) throw Bad("name too long for its field: " + s);
    b.resize(fieldBytes, 0);
    out.insert(out.end(), b.begin(), b.end());
}

// Builds the bytes of a raw property in one of four layouts. A missing list throws through at,
// while missing numbers become 0 and missing names become empty.
std::vector<uint8_t> rawLayout(const std::string& layout, const json& v) {
    std::vector<uint8_t> out;
    Writer w;
    if (layout == "strings") {
        const json& list = v.at("strings");
        if (!list.is_array() || list.size() > 0xFFFF) throw Bad("strings: not a list");
        // The list limit of 0xFFFF above keeps this 16-bit count from wrapping.
        w.u16(uint16_t(list.size()));
        for (auto& s : list) {
            if (!s.is_string() || s.get<std::string>().size() > 254) throw Bad("strings: bad entry");
            w.str(s.get<std::string>());
        }
        return w.take();
    }
    if (layout == "folder") {
        ptpStringField(out, text(v, "name", ""), 13);
        Writer n;
        // Follows the 13-byte name, for 17 bytes in all.
        n.u32(uint32_t(number(v, "number", 0)));
        out.insert(out.end(), n.buffer().begin(), n.buffer().end());
        return out;
    }
    if (layout == "folderlist") {
        const json& folders = v.at("folders");
        if (!folders.is_array() || folders.size() > 900) throw Bad("folders: not a list");
        // The head takes 4 bytes and each folder 25, which is 13 for the name and 12 for three
        // numbers, so two folders give 54 bytes.
        w.u16(uint16_t(folders.size())).u16(uint16_t(number(v, "current", 0)));
        out = w.take();
        for (auto& f : folders) {
            ptpStringField(out, text(f, "name", ""), 13);
            Writer n;
            n.u32(uint32_t(number(f, "number", 0))).u32(uint32_t(number(f, "maxFrame", 0)));
            n.u32(uint32_t(number(f, "status", 0)));
            out.insert(out.end(), n.buffer().begin(), n.buffer().end());
        }
        return out;
    }
    if (layout == "hex") {
        // At most 65536 digits, so 32768 bytes; a missing "hex" key gives an empty value.
        std::string h = text(v, "hex", "", 1 << 16);
        if (h.size() % 2) throw Bad("hex: odd length");
        for (size_t i = 0; i < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
        return out;
    }
    throw Bad("unknown raw layout " + layout);
}

// The code is read before the try, because the prefix of later messages is built from it. The type
// then decides the path: raw values return early without a form, texts may have an enumeration,
// and integers an enumeration or a range.
Property parseProperty(const json& j) {
    Property p;
    int64_t code = number(j.at("code"), "code");
    if (code <= 0 || code > 0xFFFF) throw Bad("code out of range");
    p.code = uint16_t(code);
    std::string where = "property " + j.at("code").dump();
    try {
        p.type = typeOf(j.at("type").get<std::string>());
        std::string access = text(j, "access", "rw");
        if (access != "rw" && access != "r") throw Bad("access must be r or rw");
        p.writable = access == "rw";
        if (p.isRaw()) {
            p.raw = rawLayout(text(j, "layout", "hex"), j.at("value"));
            return p;
        }
        std::string form = text(j, "form", "none");
        if (p.isText()) {
            p.defText = text(j, "default", "");
            p.curText = text(j, "current", p.defText);
            if (form == "enum") {
                p.form = 2;
                for (auto& v : j.at("values")) {
                    if (!v.is_string() || v.get<std::string>().size() > 254) throw Bad("bad text value");
                    p.textValues.push_back(v.get<std::string>());
                }
            } else if (form != "none") {
                throw Bad("texts have no form " + form);
            }
            return p;
        }
        // A missing default is 0 and a missing current value is the default. Both must fit the
        // form below, so an enumeration without 0 has to state its default.
        p.defInt = checkedValue(p.type, number(j, "default", 0), "default");
        p.curInt = checkedValue(p.type, number(j, "current", p.defInt), "current");
        if (form == "range") {
            p.form = 1;
            p.min = checkedValue(p.type, number(j, "min", 0), "min");
            p.max = checkedValue(p.type, number(j, "max", 0), "max");
            p.step = checkedValue(p.type, number(j, "step", 1), "step");
            // A step of 0 would divide by zero in the remainder below.
            if (p.min > p.max || p.step <= 0) throw Bad("bad range");
        } else if (form == "enum") {
            p.form = 2;
            const json& vals = j.at("values");
            if (!vals.is_array() || vals.size() > 0xFFFF) throw Bad("values: not a list");
            for (auto& v : vals) p.values.push_back(checkedValue(p.type, number(v, "value"), "value"));
        } else if (form != "none") {
            throw Bad("unknown form " + form);
        }
        for (int64_t v : {p.defInt, p.curInt}) {
            // In a range a value must also lie on a step counted from min: with min 1, max 10 and
            // step 3, 7 fits and 9 does not. The focus position's enumeration is judged by
            // focusPositionFits and not by plain membership.
            bool fits = p.form == 1 ? v >= p.min && v <= p.max && (v - p.min) % p.step == 0
                      : p.form == 2 && p.code == kFocusPositionCode ? focusPositionFits(p, v)
                      : p.form == 2 ? std::find(p.values.begin(), p.values.end(), v) != p.values.end()
                                    : true;
            if (!fits) throw Bad("default or current value outside the form");
        }
        return p;
    } catch (const Bad& e) {
        throw Bad(where + ": " + e.what());
    }
}

// The live-view frame sizes: [{"value": 1, "width": 1024, "height": 768}, ...].
void readLiveViewSizes(const json& list, Behaviour& b) {
    if (!list.is_array()) throw Bad("liveViewSizes: not a list");
    for (const json& j : list) {
        const int64_t value = number(j, "value", -1);
        const int64_t w = number(j, "width", 0), h = number(j, "height", 0);
        // A missing key has become -1 or 0 by now, so it fails here together with the bad values.
        if (value < 0 || w <= 0 || w > 4096 || h <= 0 || h > 4096)
            throw Bad("liveViewSizes: a value with a width and a height of 1 to 4096");
        // A value listed twice keeps its last size.
        b.liveViewSizes[value] = {uint32_t(w), uint32_t(h)};
    }
}

// The magnification of each through-zoom code: [{"value": 7, "zoom": 2.0}, ...], replacing
// the built-in list.
void readLiveViewZooms(const json& list, Behaviour& b) {
    if (!list.is_array()) throw Bad("liveViewZooms: not a list");
    // Cleared before reading, so an empty list leaves no zoom codes at all.
    b.liveViewZooms.clear();
    for (const json& j : list) {
        const int64_t value = number(j, "value", -1);
        if (value < 0 || value > 0xFFFF || !j.is_object() || !j.contains("zoom") || !j.at("zoom").is_number())
            throw Bad("liveViewZooms: a value of 0 to 65535 with a zoom");
        const double zoom = j.at("zoom").get<double>();
        if (!(zoom >= 1.0 && zoom <= 64.0)) throw Bad("liveViewZooms: a zoom of 1 to 64");
        b.liveViewZooms[value] = zoom;
    }
}

// Sections may be missing, but identity and behaviour are set on the device in any case, then with
// their built-in defaults.
void load(Device& dev, const json& root) {
    if (!root.is_object()) throw Bad("the description is not an object");
    Identity id;
    if (root.contains("identity")) {
        const json& j = root.at("identity");
        id.manufacturer = text(j, "manufacturer", id.manufacturer);
        id.model = text(j, "model", id.model);
        id.deviceVersion = text(j, "deviceVersion", id.deviceVersion);
        id.serial = text(j, "serial", id.serial);
        // Falls back to the model, which must therefore be read before it.
        id.name = text(j, "name", id.model, 19);
        id.vendorDesc = text(j, "vendorExtensionDesc", "");
        id.vendorId = uint32_t(number(j, "vendorExtensionId", 0));
        id.vendorVersion = uint16_t(number(j, "vendorExtensionVersion", 100));
    }
    // Stands outside the if, so the built-in serial number is held to the same rule when the
    // description has no identity.
    if (!safeSerial(id.serial)) throw Bad("serial number must be 1 to 32 letters, digits, '-' or '_'");
    dev.setIdentity(id);

    Behaviour b;
    if (root.contains("behaviour")) {
        const json& j = root.at("behaviour");
        b.afResult = uint16_t(number(j, "afResult", b.afResult));
        b.wbResult = uint16_t(number(j, "wbResult", b.wbResult));
        b.imageWidth = uint32_t(number(j, "imageWidth", b.imageWidth));
        b.imageHeight = uint32_t(number(j, "imageHeight", b.imageHeight));
        b.liveViewWidth = uint32_t(number(j, "liveViewWidth", b.liveViewWidth));
        b.liveViewHeight = uint32_t(number(j, "liveViewHeight", b.liveViewHeight));
        b.frameNumber = uint32_t(number(j, "frameNumber", b.frameNumber));
        b.folder = text(j, "folder", b.folder, 32);
        b.filePrefix = text(j, "filePrefix", b.filePrefix, 4);
        // A full-size camera image is up to 8192 pixels a side (6000 x 4000 as a rule), a
        // live-view frame up to 4096.
        for (uint32_t d : {b.imageWidth, b.imageHeight})
            if (d == 0 || d > 8192) throw Bad("image sizes must be 1 to 8192");
        for (uint32_t d : {b.liveViewWidth, b.liveViewHeight})
            if (d == 0 || d > 4096) throw Bad("live-view sizes must be 1 to 4096");
        if (j.contains("liveViewSizes")) readLiveViewSizes(j.at("liveViewSizes"), b);
        if (j.contains("liveViewZooms")) readLiveViewZooms(j.at("liveViewZooms"), b);
    }
    // b stays in use below: the files take their image size and folder from it.
    dev.setBehaviour(b);

    if (root.contains("storages")) {
        for (auto& j : root.at("storages")) {
            Storage s;
            s.id = uint32_t(number(j, "id", s.id));
            s.description = text(j, "description", s.description);
            s.label = text(j, "label", s.label);
            // Goes through a signed 64-bit number because that is what number takes and returns.
            s.maxCapacity = uint64_t(number(j, "maxCapacity", int64_t(s.maxCapacity)));
            s.freeSpace = uint64_t(number(j, "freeSpace", int64_t(s.freeSpace)));
            s.freeImages = uint32_t(number(j, "freeImages", s.freeImages));
            dev.addStorage(s);
        }
    }
    // Properties are added one by one, so a bad one ends the load with those before it already in
    // the device.
    if (root.contains("properties"))
        for (auto& j : root.at("properties")) dev.addProperty(parseProperty(j));

    if (root.contains("files")) {
        for (auto& j : root.at("files")) {
            std::string kind = text(j, "kind", "jpeg");
            if (kind != "jpeg" && kind != "raw") throw Bad("file kind must be jpeg or raw");
            Object o;
            o.name = text(j, "name", "", 31);
            // A missing name has become an empty text, so both cases end here.
            if (o.name.empty()) throw Bad("file without a name");
            ExifInfo ex;
            ex.make = id.manufacturer;
            ex.model = id.model;
            ex.frameNumber = uint32_t(number(j, "frameNumber", 0));
            ex.dateTime = text(j, "date", "2026:01:01 00:00:00", 19);
            ex.cardPath = "\\DCIM\\" + b.folder + "\\" + o.name;
            o.width = b.imageWidth;
            o.height = b.imageHeight;
            o.format = kind == "raw" ? ptp::Undefined : ptp::ExifJpeg;
            o.data = kind == "raw" ? makeRaw(o.width, o.height, ex.frameNumber, ex)
                                   : makeJpeg(o.width, o.height, ex.frameNumber, &ex);
            dev.addObject(std::move(o), false);
        }
    }
}

}  // namespace

// Compares against ASCII ranges, so the result does not depend on the locale.
bool safeSerial(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// error may be null. Parsing and the test for a base come before load, so a failure in either
// leaves the device untouched.
bool loadDescriptionText(Device& device, const std::string& text, std::string* error) {
    try {
        const json root = json::parse(text);
        // A base is found beside a description file; a text has no folder.
        if (root.is_object() && root.contains("base")) throw Bad("base: only a description file has one");
        load(device, root);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

namespace {

// A file that cannot be opened is reported with its path; a parse error keeps the JSON library's
// message.
json readDescription(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Bad("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return json::parse(ss.str());
}

// A description may name another of its folder as its "base" and list only what differs: its
// sections' keys replace the base's, its properties replace the base's of the same code or
// come after them, its lists (storages, files) replace the base's.
json withBase(const std::string& path, json root, int depth) {
    if (!root.is_object() || !root.contains("base")) return root;
    const json& named = root.at("base");
    if (!named.is_string()) throw Bad("base: not a text");
    const std::string name = named.get<std::string>();
    // Only a file of the same folder: a description cannot reach elsewhere.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw Bad("base: not a file name of the description's folder");
    // The first file has depth 0, so up to four bases can be chained behind it. This also ends a
    // circle: a file that names itself as its base fails here.
    if (depth >= 4) throw Bad("base: too many levels");
    // The folder keeps its trailing slash: "cams/a.json" with the base "b.json" gives
    // "cams/b.json". A path without a slash gives "b.json" alone.
    const size_t slash = path.rfind('/');
    const std::string basePath = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
    // The base is resolved first, its own bases included, so the file that names it has the last
    // word. What comes back has no "base" key left.
    json merged = withBase(basePath, readDescription(basePath), depth + 1);
    if (!merged.is_object()) throw Bad(name + ": the description is not an object");
    for (auto& [key, value] : root.items()) {
        if (key == "base") continue;
        // A key the base lacks is created here as null, which is neither a list nor an object, so
        // the last branch stores the value.
        json& into = merged[key];
        if (key == "properties" && into.is_array() && value.is_array()) {
            for (const json& p : value) {
                // Codes are compared as numbers, so "0x5005" and 20485 name the same property. A
                // match is replaced whole, not key by key, so the new entry must repeat what it
                // wants to keep, such as its type.
                const int64_t code = number(p.at("code"), "code");
                auto same = std::find_if(into.begin(), into.end(),
                                         [&](const json& q) { return number(q.at("code"), "code") == code; });
                if (same != into.end())
                    *same = p;
                else
                    into.push_back(p);
            }
        } else if (value.is_object() && into.is_object()) {
            // Merges one level deep: a list inside the behaviour section, such as liveViewSizes,
            // replaces the base's list entirely.
            for (auto& [k, v] : value.items()) into[k] = v;
        } else {
            into = value;
        }
    }
    return merged;
}

}  // namespace

// Reading and merging finish before load begins, so an unreadable file or a bad base leaves the
// device untouched.
bool loadDescription(Device& device, const std::string& path, std::string* error) {
    try {
        load(device, withBase(path, readDescription(path), 0));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Gives other code the same layouts from a JSON text. out is assigned only on success. The
// "folder" layout with name "AB" and number 7 gives 03 41 00 42 00 00 00, six zeros to fill the
// field, then 07 00 00 00.
bool encodeRawLayout(const std::string& layout, const std::string& text, std::vector<uint8_t>& out,
                     std::string* error) {
    try {
        out = rawLayout(layout, json::parse(text));
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace camsim
