#pragma once
// One folder of the card's folder list as the model bundle hands it to the application: byte
// packed, records back to back in the caller's array.
#include <cstdint>

#pragma pack(push, 1)
struct SDK_FOLDER_INFO {
    char Foldername[6];  // suffix of up to five characters, terminated
    int64_t FolderNum;
    int64_t MaxFrameNum;
    int64_t Status;
};
#pragma pack(pop)
static_assert(sizeof(SDK_FOLDER_INFO) == 30, "the bundle and the application share this record byte for byte");
using _SDK_FOLDER_INFO = SDK_FOLDER_INFO;
