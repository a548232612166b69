// The tagged camera property value.
#include "kvmodel/DevicePropValue.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace {

struct KindInfo {
    size_t size;        // bytes a record kind copies; 0 for the others
    const char* error;  // what a getter of this kind throws on another kind
};

// By type code.
constexpr KindInfo kKinds[] = {
    {0, nullptr},
    {sizeof(int64_t), "Not long"},
    {0, "Not Alloc"},
    {0, "Not String"},
    {sizeof(_FOCUS_AREA), "Not FocusArea"},
    {sizeof(DevicePropValue::MediaCapacityPair), "Not MediaCapacity"},
    {sizeof(DevicePropValue::MediaStatusPair), "Not MediaStatus"},
    {sizeof(_WB_TUNE), "Not WhiteBalanceTune"},
    {sizeof(_FRAME_GUIDE_GRID_INFO), "Not FrameGuideGridInfo"},
    {sizeof(_COPY_RIGHT), "Not Copyright"},
    {0, "Not vector<long>"},
    {0, "Not map<string, long>"},
    {sizeof(_FOLDER_NAME), "Not FolderName"},
    {sizeof(_CROP_AREA_FRAME_INFO), "Not CropAreaFrameInfo"},
    {sizeof(_CUSTOM_WB_MODE), "Not CustomWBMode"},
    {sizeof(_FOCUS_LIMITER), "Not FocusLimiter"},
    {sizeof(_FOCUS_LIMITER_POS), "Not FocusLimiterPos"},
    {sizeof(_COLOR_MONOCHROME), "Not ColorMonochrome"},
    {sizeof(_COMMAND_DIAL_STATUS), "Not CommandDialStatus"},
};
// One entry per type code, 0 to 18, makes 19. The check catches a missing or extra entry but not
// two swapped ones, which would pair a kind with another's size and error text.
static_assert(std::size(kKinds) == DEVICEPROP_TYPE_COMMANDDIALSTATUS + 1);

// The block comes from raw operator new, which Release matches with ::operator delete. Plain byte
// copying is enough because the records, integers and texts stored this way own nothing; the two
// container kinds must not come through here.
void* CopyBytes(const void* source, size_t size) {
    void* p = ::operator new(size);
    if (source)
        std::memcpy(p, source, size);
    else
        std::memset(p, 0, size);
    return p;
}

}  // namespace

DevicePropValue::DevicePropValue(const DevicePropValue& other)
    : m_Status(other.m_Status),
      m_DisplayName(other.m_DisplayName),
      m_Params(other.m_Params),
      m_bAlloc(other.m_bAlloc),
      m_Type(other.m_Type),
      m_AllocSize(other.m_AllocSize) {
    // The pointer is tested as well as the flag because Clear leaves m_bAlloc as it was: a request
    // marker set after an owned payload has the flag but nothing to copy.
    if (!other.m_pValue || !other.m_bAlloc) {
        m_pValue = other.m_pValue;  // nothing, or a block that stays the caller's
        return;
    }
    switch (m_Type) {
        case DEVICEPROP_TYPE_VECTOR_LONG:
            m_pValue = new LongList(*static_cast<const LongList*>(other.m_pValue));
            break;
        case DEVICEPROP_TYPE_MAP_STRING_LONG:
            m_pValue = new StringLongMap(*static_cast<const StringLongMap*>(other.m_pValue));
            break;
        case DEVICEPROP_TYPE_ALLOC:
            m_pValue = CopyBytes(other.m_pValue, static_cast<size_t>(m_AllocSize));
            break;
        // Texts are stored with m_AllocSize 0, so the length is measured again; "abc" takes 4
        // bytes with its terminator.
        case DEVICEPROP_TYPE_STRING:
            m_pValue = CopyBytes(other.m_pValue, std::strlen(static_cast<const char*>(other.m_pValue)) + 1);
            break;
        default:
            m_pValue = CopyBytes(other.m_pValue, kKinds[m_Type].size);
            break;
    }
}

// Takes the payload over without copying it and leaves the source like a default-constructed
// value, so its destructor frees nothing.
DevicePropValue::DevicePropValue(DevicePropValue&& other) noexcept
    : m_Status(other.m_Status),
      m_DisplayName(std::move(other.m_DisplayName)),
      m_Params(std::move(other.m_Params)),
      m_pValue(std::exchange(other.m_pValue, nullptr)),
      m_bAlloc(std::exchange(other.m_bAlloc, false)),
      m_Type(std::exchange(other.m_Type, DEVICEPROP_TYPE_NONE)),
      m_AllocSize(std::exchange(other.m_AllocSize, 0)) {
    other.m_Status = -1;
    other.m_DisplayName.clear();
    other.m_Params.clear();
}

DevicePropValue& DevicePropValue::operator=(const DevicePropValue& other) {
    // The full copy is made first and then moved in, so if an allocation throws, this value keeps
    // its old payload.
    if (this != &other) *this = DevicePropValue(other);
    return *this;
}

DevicePropValue& DevicePropValue::operator=(DevicePropValue&& other) noexcept {
    if (this == &other) return *this;
    // Must come before m_Type is overwritten, because Release picks the matching form of delete
    // from it.
    Release();
    m_Status = std::exchange(other.m_Status, -1);
    m_DisplayName = std::move(other.m_DisplayName);
    other.m_DisplayName.clear();
    m_Params = std::move(other.m_Params);
    other.m_Params.clear();
    m_pValue = std::exchange(other.m_pValue, nullptr);
    m_bAlloc = std::exchange(other.m_bAlloc, false);
    m_Type = std::exchange(other.m_Type, DEVICEPROP_TYPE_NONE);
    m_AllocSize = std::exchange(other.m_AllocSize, 0);
    return *this;
}

DevicePropValue::~DevicePropValue() {
    Release();
}

// Frees an owned payload by the route that created it: typed delete for the containers, so that
// their destructors run, and raw delete for byte copies. The type and the ownership flag are left
// for the caller to deal with.
void DevicePropValue::Release() {
    if (!m_pValue || !m_bAlloc) return;
    if (m_Type == DEVICEPROP_TYPE_VECTOR_LONG)
        delete static_cast<LongList*>(m_pValue);
    else if (m_Type == DEVICEPROP_TYPE_MAP_STRING_LONG)
        delete static_cast<StringLongMap*>(m_pValue);
    else
        ::operator delete(m_pValue);
    m_pValue = nullptr;
}

// A value without a payload is left exactly as it is: a request marker keeps its type and its
// parameters.
void DevicePropValue::Clear() {
    if (!m_pValue) return;
    Release();
    // Release leaves a borrowed pointer in place, so it is dropped here without being freed.
    m_pValue = nullptr;
    m_Type = DEVICEPROP_TYPE_NONE;
    m_Status = -1;
    m_AllocSize = 0;
    m_Params.clear();
}

// Only the tag is compared. The message belongs to the kind asked for, not the one held, so
// GetLong on a text throws "Not long".
void* DevicePropValue::Checked(DevicePropType type) const {
    if (m_Type != type) throw kKinds[type].error;
    return m_pValue;
}

// The new payload is made before the old one goes: the source may be the value's own payload.
void DevicePropValue::Adopt(DevicePropType type, void* payload, bool owned, int64_t allocSize) {
    // When a payload is replaced, Clear also resets the status to -1 and empties m_Params, so set
    // those after calling a setter. With no old payload both survive.
    Clear();
    m_pValue = payload;
    m_bAlloc = owned;
    m_Type = type;
    m_AllocSize = allocSize;
}

void DevicePropValue::StoreRecord(DevicePropType type, const void* record) {
    Adopt(type, CopyBytes(record, kKinds[type].size), true, 0);
}

void DevicePropValue::SetLong(int64_t value) {
    StoreRecord(DEVICEPROP_TYPE_LONG, &value);
}

int64_t DevicePropValue::GetLong() const {
    return *static_cast<int64_t*>(Checked(DEVICEPROP_TYPE_LONG));
}

bool DevicePropValue::SetAlloc(void* data, int64_t size) {
    if (size <= 0) {
        Adopt(DEVICEPROP_TYPE_ALLOC, data, false, 0);
        return false;
    }
    Adopt(DEVICEPROP_TYPE_ALLOC, CopyBytes(data, static_cast<size_t>(size)), true, size);
    return true;
}

// Accepts any kind but NONE and gives the raw payload, which for a container kind points to the
// container object and for a request marker is null.
void* DevicePropValue::GetAlloc() const {
    if (m_Type == DEVICEPROP_TYPE_NONE) throw kKinds[DEVICEPROP_TYPE_ALLOC].error;
    return m_pValue;
}

void DevicePropValue::SetString(const char* text) {
    if (!text) text = "";
    Adopt(DEVICEPROP_TYPE_STRING, CopyBytes(text, std::strlen(text) + 1), true, 0);
}

const char* DevicePropValue::GetString() const {
    return static_cast<const char*>(Checked(DEVICEPROP_TYPE_STRING));
}

// For the two slot kinds Record is an array type: the setter copies both slots, 64 bytes for media
// capacity, and the getter returns a pointer to the first. The trailing return type lets names
// nested in DevicePropValue be found. A returned pointer is valid until the payload is replaced or
// cleared.
#define KV_RECORD_KIND(Record, Kind, Type)                                   \
    void DevicePropValue::Set##Kind(const Record& record) {                  \
        StoreRecord(Type, &record);                                          \
    }                                                                        \
    auto DevicePropValue::Get##Kind() const->std::remove_extent_t<Record>* { \
        return static_cast<std::remove_extent_t<Record>*>(Checked(Type));    \
    }
KV_DEVICEPROP_RECORD_KINDS(KV_RECORD_KIND)
#undef KV_RECORD_KIND

// The list and map kinds own a copy of the container.
#define KV_CONTAINER_KIND(Container, Kind, Type)                     \
    void DevicePropValue::Set##Kind(const Container& value) {        \
        Adopt(Type, new Container(value), true, 0);                  \
    }                                                                \
    DevicePropValue::Container& DevicePropValue::Get##Kind() const { \
        return *static_cast<Container*>(Checked(Type));              \
    }
KV_CONTAINER_KIND(LongList, VectorLong, DEVICEPROP_TYPE_VECTOR_LONG)
KV_CONTAINER_KIND(StringLongMap, MapStringLong, DEVICEPROP_TYPE_MAP_STRING_LONG)
#undef KV_CONTAINER_KIND
