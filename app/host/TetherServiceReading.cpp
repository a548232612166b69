// The tether service: the images already in the folders, and reading the new ones off the camera.
#include "kvtether/TetherService.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "TetherServiceParts.h"
#include "korvlr/KorvLR_IF.h"
#include "kvplatform/log.h"
#include "kvsession/korvlr_record.h"

using namespace tetherservice;

namespace {

// Collects the images already in the folders, then polls the camera for new ones, saves them and
// tells the host. One worker thread drives it: it collects once, then runs ReadNewImage whenever
// its wait times out. ReadNewImage reads a file, PlaceImage saves it and pairs it by base name
// with the open group's first file, and AnnounceImageWith registers it and sends the message. An
// image that could not be saved stays in m_Unsaved and blocks further reading until a later pass
// saves it.
std::string GetOriginalFileName(const std::string& text) {
    // Keeps what follows the last slash, then what follows the last dash: "a/b/X-12-DSCK0001.ARW"
    // becomes "DSCK0001.ARW". A name without a dash is returned whole.
    std::string s = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
    const size_t dash = s.rfind('-');
    return dash == std::string::npos ? s : s.substr(dash + 1);
}

}  // namespace

// The parameter is the service itself, used until the loop ends, so the service must outlive this
// thread.
int64_t CImageCaptureTetherService::ReadImageThreadProc(void* parameter) {
    if (!parameter) {
        debugmsg("ReadImageThreadProc parameter error");
        return -1;
    }
    auto* s = static_cast<CImageCaptureTetherService*>(parameter);
    debugmsg("ReadImageThreadProc start");
    // Outside the image-read lock: reading the headers of a large folder takes a while, and a
    // release waiting for its image does not wait for it (its passes read nothing until then).
    Contained("CollectExistingImages", [&] { s->CollectExistingImages(); });
    // Set even when the collection threw, since Contained swallows that; otherwise ReadNewImage
    // would return 0 on each pass and no new image would be read.
    s->m_isExistingCollected.store(true);
    int64_t wait = 10;
    for (;;) {
        // After a wake the wait keeps its value and starts afresh, so a wake can push the next
        // pass back but never brings it forward.
        const int64_t woken = serviceClock().Wait(s->m_hReadWakeEvent, wait);
        if (WaitForSingleObject(s->m_hStopEvent, 0) == 0) break;
        // Outside the image-read lock too: a release goes on meanwhile, and its image is read
        // once the last of them is told.
        if (!s->DeviceID().empty()) Contained("AnnounceExistingImages", [&] { s->AnnounceExistingImages(); });
        // A wake tells them only: a pass now would hold the camera from the first release.
        if (woken != kWaitTimeout) continue;
        const auto start = std::chrono::steady_clock::now();
        // The camera's lock is taken before m_csReadImage and left after it; keep this order.
        // Contained stops an exception from skipping the two leave calls.
        s->m_Camera->EnterCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_IMAGE_READING);
        s->m_csReadImage.EnterCriticalSection();
        Contained("ReadImageThreadProc", [&] { s->ReadNewImage(); });
        s->m_csReadImage.LeaveCriticalSection();
        s->m_Camera->LeaveCriticalSectionForBackup(KVCAMERA_BACKUPLOCK_IMAGE_READING);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The pass's own time counts toward the period: with a period of 50, a pass of 30 ms
        // leaves a wait of 20, and one of 80 ms leaves 0. The cast to a signed type comes first
        // because an unsigned difference would wrap.
        wait = std::max<int64_t>(0, int64_t(s->GetReadImagePeriod()) - took.count());
    }
    debugmsg("ReadImageThreadProc end");
    return 0;
}

// The record is cleared before the camera is asked, so with no camera the caller holds zeroes
// rather than whatever was on its stack.
bool CImageCaptureTetherService::ReadProperties(_KORVLR_PROPERTY* record) {
    std::memset(record, 0, sizeof *record);
    return m_Camera && m_Camera->ReadProperty(record) == 0;
}

// Gives the time between two passes in milliseconds, from the connection kind, the live view state
// and the live view size; 50 when the device information cannot be read.
uint64_t CImageCaptureTetherService::GetReadImagePeriod() {
    QSDK_DeviceInformation info{};
    if (!m_Camera || m_Camera->GetDeviceInfo(&info) != 0) return 50;
    const std::string kind = FieldText(info.standardVersion, sizeof info.standardVersion);
    const bool network = kind.rfind("IP", 0) == 0 || kind.rfind("ET", 0) == 0;
    // Index 0 applies while the application has not started live view, 1 to 3 to the live view
    // image size. Only a network connection at size 3 differs from its row: 70 instead of 100.
    static const uint64_t usb[4] = {50, 50, 50, 50};
    static const uint64_t net[4] = {100, 100, 100, 70};
    const uint64_t* row = network ? net : usb;
    if (!m_Camera->IsAppStartLiveView()) return row[0];
    const std::string product = FieldText(info.product, sizeof info.product);
    const KVCAMERA_CONDITION c = LastCondition();
    // The range test also guards the array index. A product starting with "Pell-1", a nonzero size
    // status or a size outside 1 to 3 falls through to row[2].
    if (product.rfind("Pell-1", 0) != 0 && c.lLiveViewImageSizeStatus == 0 && c.lLiveViewImageSize >= 1 &&
        c.lLiveViewImageSize <= 3)
        return row[c.lLiveViewImageSize];
    return row[2];
}

void CImageCaptureTetherService::CollectExistingImages() {
    char buffer[kNameSize] = {};
    if (m_Camera) m_Camera->GetUserDocumentsFolder(buffer, false);
    const std::string documents = FieldText(buffer, 260);
    if (!documents.empty() && IsDirectory(documents + "/DCIM")) CollectImagesInFolder(documents + "/DCIM");
    const std::string save = GetSaveFolder();
    // Runs before the save folder is listed, so a file it removes is not collected as an image.
    capturefiles::RemoveLeftovers(save);
    CollectImagesInFolder(save);
}

// Builds its list without a lock and takes m_csExistingImages only to append, so the slow work on
// each file holds nobody up. A stop request ends the loop early, and what was found so far is
// still appended.
void CImageCaptureTetherService::CollectImagesInFolder(const std::string& folder) {
    // Only the camera's image files, known by their first bytes: a movie, a document or a file
    // larger than memory in the folder is never read.
    std::vector<CImageItemRef> found;
    for (const capturefiles::ImageFile& f : capturefiles::ImageFiles(folder)) {
        if (WaitForSingleObject(m_hStopEvent, 0) == 0) break;
        auto item = CImageItemRef::Make();
        item->path = capturefiles::AppendPath(folder, f.name);
        item->raw = f.raw;
        std::string card, cardFolder;
        // The card name is preferred; when the call fails or gives an empty name, the name comes
        // from the path instead.
        item->displayName = GetCardFileName(item->path, item->raw, &card, &cardFolder) && !card.empty()
                                ? GetOriginalFileName(card)
                                : GetOriginalFileName(item->path);
        item->size = f.size;
        found.push_back(std::move(item));
    }
    std::lock_guard held(m_csExistingImages);
    for (auto& item : found) m_ExistingImages.push_back(std::move(item));
}

// The swap empties the shared list under its lock, so two callers cannot tell the same image
// twice. m_csAnnouncing is held until the last image is told, so a second caller returns only
// after the first has finished; ReadNewImage relies on this for its order. Take m_csAnnouncing
// before m_csExistingImages.
void CImageCaptureTetherService::AnnounceExistingImages() {
    std::lock_guard announcing(m_csAnnouncing);
    std::vector<CImageItemRef> images;
    {
        std::lock_guard held(m_csExistingImages);
        images.swap(m_ExistingImages);
    }
    if (images.empty()) return;
    // One read of the settings for them all: a folder of thousands is told without thousands.
    _KORVLR_PROPERTY settings{};
    const bool haveSettings = ReadProperties(&settings);
    for (const auto& item : images) AnnounceImageWith(item, CImageItemRef(), settings, haveSettings);
}

// The format must take an int and two strings in this order: id, primary name, path.
void CImageCaptureTetherService::SendAdded(const CImageItemInfo& item, int32_t id, const std::string& primary,
                                           bool sidecar, double size, const char* logFormat) {
    debugmsg(logFormat, id, primary.c_str(), item.path.c_str());
    // Handed to the queue as it is: a folder of thousands is told without a copy of each.
    auto t = std::make_unique<AgLuaTETable>();
    t->setValue("primary_filename", Text(primary));
    t->setValue("capture_id", Number(id));
    t->setValue("has_sidecar", Number(sidecar ? 1 : 0));
    t->setValue("file_name", Text(item.path));
    t->setValue("file_size", Number(size));
    SendMessageToHost(0, "objectWasAdded", std::unique_ptr<const AgLuaTE>(std::move(t)));
}

void CImageCaptureTetherService::AnnounceImage(const CImageItemRef& item,
                                               const CImageItemRef& partner) {
    if (!item) return;
    _KORVLR_PROPERTY settings{};
    const bool haveSettings = ReadProperties(&settings);
    AnnounceImageWith(item, partner, settings, haveSettings);
}

// Tells the host of one image or a pair. Each file gets its capture id before its message goes
// out, so a request that names the id can already find it.
void CImageCaptureTetherService::AnnounceImageWith(const CImageItemRef& item, const CImageItemRef& partner,
                                                   const _KORVLR_PROPERTY& settings, bool haveSettings) {
    if (!item) return;
    // Such an image gets no capture id and no message, and its file stays where it was saved. When
    // the settings could not be read, it is announced as usual.
    if (m_Camera && m_Camera->GetShootMode() == KVCAMERA_SHOOTMODE_SEQUENTIAL && haveSettings && settings.StorageSave) return;
    CImageItemRef alone = item;
    if (partner) {
        // Decides which files of a pair are kept. With TransferRAW 1 and TransferJPEG 0 and the
        // JPEG read first, the JPEG is unlinked and the raw file is announced alone as 1/1.
        auto wanted = [&](const CImageItemInfo& i) { return i.raw ? settings.TransferRAW != 0 : settings.TransferJPEG != 0; };
        if (!wanted(*item)) {
            ::unlink(item->path.c_str());
            alone = partner;
        } else if (!wanted(*partner)) {
            ::unlink(partner->path.c_str());
        } else {
            // The two files may arrive in either order, but the raw one is always told first, and
            // its display name is the primary name in both messages.
            const auto& raw = item->raw ? item : partner;
            const auto& jpeg = item->raw ? partner : item;
            // Both ids are taken before the first message is sent, so the host can ask for either
            // file as soon as it hears of one.
            const int32_t rawId = m_ImageManager.Add(raw);
            const int32_t jpegId = m_ImageManager.Add(jpeg);
            // The full size: a pair's size is not cut to 32 bits.
            SendAdded(*raw, rawId, raw->displayName, true, double(raw->size),
                      "pair(1/2) capture_id:%d\n\tprimary_filename=[%s]\n\tfile_name=[%s]");
            SendAdded(*jpeg, jpegId, raw->displayName, true, double(jpeg->size),
                      "pair(2/2) capture_id:%d\n\tprimary_filename=[%s]\n\tfile_name=[%s]");
            return;
        }
    }
    const int32_t id = m_ImageManager.Add(alone);
    SendAdded(*alone, id, alone->displayName, false, double(alone->size),
              "pair(1/1) capture_id:%d\n\tprimary_filename=[%s]\n\tfile_name=[%s]");
}

// The names are copied out whatever the result, so the caller must look at it first; 0 means the
// image was read.
int64_t CImageCaptureTetherService::ReadOneImage(CCameraData& data, std::string* proposed, std::string* card) {
    char name[kNameSize] = {}, cardName[kNameSize] = {}, cardFolder[kNameSize] = {};
    const int64_t r = m_Camera->ReadImage(&data, name, cardName, cardFolder);
    *proposed = FieldText(name, 260);
    *card = FieldText(cardName, 260);
    return r;
}

CImageItemRef CImageCaptureTetherService::MakeRecord(const std::string& path, const std::string& card,
                                                                       const std::string& proposed,
                                                                       const CCameraData& data) {
    auto item = CImageItemRef::Make();
    item->path = path;
    item->displayName = card.empty() ? proposed : card;
    item->size = data.GetSize();
    item->raw = data.m_bRaw != 0;
    return item;
}

// Takes ownership of the image and saves it. On success the image either opens a group,
// unannounced until its partner or the next shot is known, or completes the open one. On failure
// it goes into m_Unsaved and false is returned.
bool CImageCaptureTetherService::PlaceImage(std::unique_ptr<UnsavedImage> image) {
    CCameraData& data = *image->data;
    const std::string base = capturefiles::WithoutExtension(image->proposed);
    // Both tests are needed: m_GroupBase can still hold an old base after m_GroupFirst was
    // cleared, so a matching base alone does not prove an open group.
    const bool partner = m_GroupFirst && base == m_GroupBase;
    if (!partner && m_GroupFirst) {
        // A new shot: the open one had no partner.
        AnnounceImage(m_GroupFirst, CImageItemRef());
        m_GroupFirst = CImageItemRef();
    }
    // The partner keeps the number of its first file; a new shot takes the next one.
    if (image->fileName.empty()) image->fileName = MakeImageFileName(data, image->proposed, partner);
    std::string saved;
    // The save gets a copy, so image->fileName keeps the name already drawn and a retry of this
    // image does not take another number.
    std::string fileName = image->fileName;
    const std::string* card = image->card.empty() ? nullptr : &image->card;
    if (SaveImageFile(data, image->proposed, fileName, saved, card) != 0) {
        m_Unsaved = std::move(image);
        m_hasUnsaved.store(true);
        return false;
    }
    // During a retry m_Unsaved is already empty but the flag is still true; it drops only here,
    // after the save succeeded.
    m_hasUnsaved.store(false);
    NoteSaveSuccess(saved);
    CImageItemRef record = MakeRecord(saved, image->card, image->proposed, data);
    // If DSCK0001.ARW opened the group, DSCK0001.JPG arrives here as its partner: both are
    // announced together and the group is closed.
    if (partner) {
        AnnounceImage(m_GroupFirst, record);
        m_GroupFirst = CImageItemRef();
        m_GroupBase.clear();
    } else {
        m_GroupFirst = record;
        m_GroupBase = base;
    }
    return true;
}

void CImageCaptureTetherService::SetReading(bool reading) {
    std::lock_guard held(m_csReading);
    m_isReading = reading;
}

// Returns the number of shots read, a pair counting once, 0 when there was nothing to read, or -1
// when a save failed or the camera reported KORVLR_ERR_DELETED.
int64_t CImageCaptureTetherService::ReadNewImage() {
    if (!m_Camera) return 0;
    SetReading(true);
    // Clears the reading flag on each way out, exceptions included.
    struct Done {
        CImageCaptureTetherService* s;
        ~Done() { s->SetReading(false); }
    } done{this};

    int64_t count = 0;
    if (m_Unsaved) {
        // Saved before anything more is read; until then the camera keeps the rest.
        const bool partner = m_GroupFirst && capturefiles::WithoutExtension(m_Unsaved->proposed) == m_GroupBase;
        // The partner test has to come before this call, which gives m_Unsaved away and clears the
        // group when it completes a pair.
        if (!PlaceImage(std::move(m_Unsaved))) return -1;
        // The pair is complete and counts as one shot. A first file goes on to the loop below
        // instead, as its partner may still be waiting.
        if (partner) return 1;
        count = 1;
    } else {
        if (DeviceID().empty()) return 0;
        // The images found at start are told before any new one is read.
        if (!m_isExistingCollected.load()) return 0;
        AnnounceExistingImages();
        const int64_t waiting = m_Camera->CheckNewImage();
        if (waiting != 0) return waiting == KORVLR_ERR_DELETED ? -1 : 0;
        debugmsg("find new image!!");

        if (m_Camera->HasSession() && !m_Camera->GetDummyShoot()) {
            long shots = 0, blanks = 0;
            // The preview is read only when shots is exactly 1; otherwise the pass goes straight
            // to the full image.
            if (m_Camera->KLR_GetBufferCapacity(&shots, &blanks) == 0 && shots == 1) {
                debugmsg("read preview start");
                DataRef preview;
                if (m_Camera->ReadPreview(preview.p) == 0) {
                    if (CCameraData* old = m_Camera->GetCurrentImage()) {
                        // Detached before its release, so the camera object does not keep a
                        // pointer to a buffer that may be gone.
                        m_Camera->SetCurrentImage(nullptr);
                        old->Release();
                    }
                    preview.p->m_bPreview = 1;
                    m_Camera->SetCurrentImage(preview.p);
                    debugmsg("SendCallbackMessage start");
                    // The preview is the current image only until the reset below, so whoever
                    // handles this event must take it during the call.
                    m_Camera->NotifyEvent(KVT_EVENTTYPE_IMAGECAPTURED);
                    debugmsg("SendCallbackMessage end");
                }
                // Has to come before the closing brace, where DataRef releases the preview's
                // buffer.
                m_Camera->SetCurrentImage(nullptr);
                debugmsg("read preview end");
            }
        }

        auto first = std::make_unique<UnsavedImage>();
        const int64_t r = ReadOneImage(*first->data, &first->proposed, &first->card);
        if (r != 0) return r == KORVLR_ERR_DELETED ? -1 : 0;
        if (!PlaceImage(std::move(first))) {
            debugmsg("failed save first image file.");
            return -1;
        }
        count = 1;
    }
    // Goes on while a group is open. A raw file followed by its JPEG closes the group and leaves
    // count at 1; a file of another shot announces the open one alone, opens its own group and
    // makes count 2.
    while (m_GroupFirst && m_Camera->CheckNextImage(m_GroupFirst->raw ? 1 : 0) == 0) {
        debugmsg("check next image found!!");
        auto next = std::make_unique<UnsavedImage>();
        // Leaves the loop rather than the method, so the first file already saved is still
        // announced below.
        if (ReadOneImage(*next->data, &next->proposed, &next->card) != 0) break;
        const bool partner = capturefiles::WithoutExtension(next->proposed) == m_GroupBase;
        if (!PlaceImage(std::move(next))) {
            // A partner waits with its first file unannounced: the pair is announced whole.
            debugmsg("failed save second image file.");
            return -1;
        }
        if (!partner) ++count;
    }
    // A first file with no partner is told at the end of the pass, so a group outlives a pass only
    // when a save failed.
    if (m_GroupFirst) {
        AnnounceImage(m_GroupFirst, CImageItemRef());
        m_GroupFirst = CImageItemRef();
        m_GroupBase.clear();
    }
    return count;
}
