// The tether service: the names of saved images and their card names.
#include "kvtether/TetherService.h"

#include <cstdio>

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"

using namespace tetherservice;

// Finds names for saved images: the card's file and folder name for a saved path, a running-number
// name, and a sequential name for a folder. The first two pass the work to the camera object and
// to capturefiles. The sequential one asks m_SeqFileMng and builds its own candidate only when
// that returns nothing.
bool CImageCaptureTetherService::GetCardFileName(const std::string& path, bool raw, std::string* fileName,
                                                 std::string* folderName) {
    char file[kNameSize] = {}, folder[kNameSize] = {};
    if (!m_Camera || !m_Camera->GetExifMediaFileName(path.c_str(), file, folder, raw)) return false;
    *fileName = FieldText(file, 260);
    *folderName = FieldText(folder, 260);
    return true;
}

std::string CImageCaptureTetherService::MakeImageFileName(const CCameraData& image, const std::string& proposed,
                                                          bool keepCounter) {
    return capturefiles::MakeRunningNumberName(m_FileCounter, proposed, image.m_bRaw != 0, keepCounter);
}

std::string CImageCaptureTetherService::MakeSequentialFileName(const std::string& folder, const std::string& fileName,
                                                               const std::string& key1, const std::string& key2) {
    std::string base, ext;
    capturefiles::SplitExtension(fileName, &base, &ext);
    const std::string numbered = m_SeqFileMng.GetSeqFileName(folder, key1, key2, false);
    if (!numbered.empty()) return numbered + ext;
    FolderListing& listing = m_SeqFileMng.Listing(folder);
    char candidate[32];
    for (int n = 1;; ++n) {
        for (int i = 1; i <= 9999; ++i) {
            // With n = 2 and i = 7 this gives "DSCK0007(2)"; all 9999 numbers are tried under (1)
            // before (2) begins.
            std::snprintf(candidate, sizeof candidate, "DSCK%04d(%d)", i, n);
            if (!listing.Begins(candidate)) {
                // Recorded without its extension, just as it was tested against the listing.
                m_SeqFileMng.Add(key1, candidate, key2);
                return candidate + ext;
            }
        }
    }
}
