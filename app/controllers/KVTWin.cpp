// Window-layout objects.
#include "kvcontrollers/KVTWin.h"

#include <algorithm>

#include "kvcontrollers/KVTRefCount.h"

KVTWinBase::~KVTWinBase() = default;

int32_t KVTWinBase::AddRef() { return m_RefCount.fetch_add(1) + 1; }

void KVTWinBase::Release() {
    // Only the call that takes the count from 1 to 0 gets true, so the object is deleted once.
    // Nothing may touch it afterwards.
    if (KVTDropReference(m_RefCount, "KVTWinBase", 0)) delete this;
}

KVTWinProperty::~KVTWinProperty() = default;

void KVTWinProperty::SaveProperty(int32_t id) {
    // SetId empties the member list, so it must come before RegisterProperties; that way repeated
    // saves and restores do not register members twice.
    m_Register.SetId(id);
    RegisterProperties();
    m_Register.Save();
}

void KVTWinProperty::RestoreProperty(int32_t id) {
    m_Register.SetId(id);
    RegisterProperties();
    m_Register.Load();
}

void KVTWinProperty::RegisterProperties() {
    // The names double as keys in the settings file: renaming one makes values stored under the
    // old name unreachable. Each size must match its member.
    AddProperty(KVT_PROP_BOOL, "m_bMaximize", &m_bMaximize, 1);
    AddProperty(KVT_PROP_INT64, "m_X", &m_X, 8);
    AddProperty(KVT_PROP_INT64, "m_Y", &m_Y, 8);
    AddProperty(KVT_PROP_INT64, "m_Width", &m_Width, 8);
    AddProperty(KVT_PROP_INT64, "m_Height", &m_Height, 8);
    AddProperty(KVT_PROP_INT64, "m_Display_X", &m_Display_X, 8);
    AddProperty(KVT_PROP_INT64, "m_Display_Y", &m_Display_Y, 8);
    AddProperty(KVT_PROP_INT64, "m_Display_Width", &m_Display_Width, 8);
    AddProperty(KVT_PROP_INT64, "m_Display_Height", &m_Display_Height, 8);
    AddProperty(KVT_PROP_INT32, "m_DisplayID", &m_DisplayID, 4);
    AddProperty(KVT_PROP_INT32, "m_DisplayVenderNumber", &m_DisplayVenderNumber, 4);
}

void KVTWinProperty::AddProperty(uint32_t type, const char* name, void* address, uint32_t size) {
    m_Register.Add(type, name, address, size, KVT_PROP_IN_FILE);
}

// The arguments come as row, alignment, column, but the triple stores alignment first. States
// other than 0, 1 and 2 are ignored.
void KVTWinProperty::SetLayout(int32_t state, int32_t row, int32_t alignment, int32_t column) {
    if (state < 0 || state > 2) return;
    m_Layout[state] = {alignment, row, column};
}

KVTWinLayoutTriple KVTWinProperty::GetLayout(int32_t state) const {
    if (state < 0 || state > 2) return {};
    return m_Layout[state];
}

KVTWinPane::~KVTWinPane() {
    // Attachments are plain pointers without references, so both directions are cut here: this
    // pane leaves its parent's list, and panes attached to it lose their parent pointer.
    if (m_pPane) {
        auto& attached = m_pPane->m_Attached;
        attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
    }
    for (KVTWinPane* item : m_Attached) item->m_pPane = nullptr;
    m_Attached.clear();
    std::vector<KVTWinObject> items;
    // The list is emptied before the releases, so an item destroyed by its release finds no
    // half-released entries here.
    items.swap(m_Items);
    for (const KVTWinObject& o : items) o.item->Release();
}

void KVTWinPane::Layout(int32_t) {}

void KVTWinPane::AttachTo(KVTWinPane* pane) {
    // Attaching to the same pane again would otherwise add a second entry to its list.
    if (pane == m_pPane) return;
    if (m_pPane) {
        auto& attached = m_pPane->m_Attached;
        attached.erase(std::remove(attached.begin(), attached.end(), this), attached.end());
    }
    m_pPane = pane;
    if (pane) pane->m_Attached.push_back(this);
}

void KVTWinPane::AddItem(KVTWinPane* item, bool addRef) {
    if (!item) return;
    // With addRef false the pane takes over the caller's reference. Either way the entry owns one,
    // which RemoveItem or the destructor gives back.
    if (addRef) item->AddRef();
    m_Items.push_back({item});
}

void KVTWinPane::RemoveItem(KVTWinPane* item) {
    auto it = std::find_if(m_Items.begin(), m_Items.end(), [&](const KVTWinObject& o) { return o.item == item; });
    if (it == m_Items.end()) return;
    // The entry goes first, because the release may destroy the item. Only the first matching
    // entry is removed.
    m_Items.erase(it);
    item->Release();
}

void KVTWinPane::LayoutItems() {
    // Twice: an item placed beside or below a later one takes its final place in the second.
    for (int pass = 0; pass < 2; ++pass)
        for (const KVTWinObject& o : m_Items) o.item->Layout(m_State);
}

void KVTWinPane::UpdateLayout(uint64_t size) {
    // State 0 is the large layout, 2 the small and 1 lies between, with both limits inclusive.
    // With limits 1000 and 600, a size of 1000 gives 0, 800 gives 1 and 600 gives 2.
    m_State = m_LargeWidth <= size ? 0 : (m_SmallWidth >= size ? 2 : 1);
    LayoutItems();
}

void KVTWinPane::UpdateLayout(uint64_t width, uint64_t height) {
    // Both dimensions must qualify, so the tighter one decides. With limits 1000x800 and 600x400,
    // a pane of 1200x700 gets state 1 and one of 1200x400 gets state 2.
    if (m_LargeWidth <= width && m_LargeHeight <= height)
        m_State = 0;
    else if (m_SmallWidth < width && m_SmallHeight < height)
        m_State = 1;
    else
        m_State = 2;
    LayoutItems();
}

uint32_t KVTWinPane::TotalHeight(bool (*counted)(const KVTWinLayoutTriple&)) const {
    if (m_State < 0 || m_State > 2) return 0;
    uint32_t total = 0;
    for (const KVTWinObject& o : m_Items) {
        const KVTWinPane& i = *o.item;
        // The callers choose which items count. Two of them take column 0 of one alignment, so
        // items side by side in a row are not added up.
        if (!counted(i.GetLayout(m_State))) continue;
        total += static_cast<uint32_t>(i.m_Height) + static_cast<uint32_t>(i.m_MarginTop) +
                 static_cast<uint32_t>(i.m_MarginBottom);
    }
    return total + static_cast<uint32_t>(m_MarginTop) + static_cast<uint32_t>(m_MarginBottom);
}

uint32_t KVTWinScreenControlPane::GetTotalHeight() const {
    return TotalHeight([](const KVTWinLayoutTriple& t) { return t.alignment == 1 && t.column == 0; });
}
uint32_t KVTWinShootControlPane::GetTotalHeight() const {
    return TotalHeight([](const KVTWinLayoutTriple& t) { return t.alignment == 3 && t.column == 0; });
}
uint32_t KVTWinScreenDisplayPane::GetTotalHeight() const {
    return TotalHeight([](const KVTWinLayoutTriple&) { return true; });
}

KVTWinPane* KVTWinPane::FindItem(int32_t state, int32_t row, int32_t alignment, int32_t column,
                                 bool anyAlignment) const {
    for (const KVTWinObject& o : m_Items) {
        const KVTWinLayoutTriple t = o.item->GetLayout(state);
        if (t.row == row && t.column == column && (anyAlignment || t.alignment == alignment)) return o.item;
    }
    return nullptr;
}

// Alignment K is 1 from the left edge, 2 from the right and 3 centred; P is the row and Q the
// column. Only the position is set, never the size, and an item without a matching neighbour keeps
// its old place.
void KVTWinPane::PlaceInColumn(int32_t s, bool shoot) {
    const KVTWinPane* pane = m_pPane;
    if (!pane) return;
    const KVTWinLayoutTriple t = GetLayout(s);
    const int32_t K = t.alignment, P = t.row, Q = t.column;
    const int64_t W = m_Width, H = m_Height;
    const int64_t l = int64_t(m_MarginLeft), tm = int64_t(m_MarginTop), r = int64_t(m_MarginRight);
    const int64_t PW = pane->m_Width, PH = pane->m_Height;
    const int64_t pl = int64_t(pane->m_MarginLeft), pt = int64_t(pane->m_MarginTop), pr = int64_t(pane->m_MarginRight);
    auto below = [&](const KVTWinPane& n) { return n.m_Y + n.m_Height + int64_t(n.m_MarginBottom) + tm; };

    if (P == 0 && Q == 0) {
        if (K == 1) {
            m_X = pl + l;
            m_Y = pt + tm;
        } else if (K == 2) {
            // Measured from the right edge: pane width 800, pane margin 10, own margin 5 and width
            // 100 give x = 685.
            m_X = PW - pr - r - W;
            m_Y = pt + tm;
        } else if (K == 3) {
            // An axis on which the item does not fit keeps its previous coordinate.
            if (PW > W) m_X = (PW - W) / 2;
            if (PH > H) m_Y = shoot ? 15 : (PH - H) / 2;
        }
        return;
    }
    if (Q == 0) {
        if (const KVTWinPane* above = pane->FindItem(s, P - 1, K, 0, false); above && (K == 1 || K == 2)) {
            m_X = K == 2 ? PW - pr - r - W : pl + l;
            m_Y = below(*above);
            return;
        }
        // With nothing above on its own side, the item lines up with the row's first item if that
        // one sits on the opposite side. Should the search find this item itself, the alignments
        // are equal and nothing moves.
        const KVTWinPane* first = pane->FindItem(s, P, 0, 0, true);
        if (!first) return;
        const int32_t itsK = first->GetLayout(s).alignment;
        if (K == 2 && itsK == 1) {
            m_X = PW - pr - r - W;
            m_Y = first->m_Y;
        } else if (K == 1 && itsK == 2) {
            m_X = pl + l;
            m_Y = first->m_Y;
        }
        return;
    }
    if (const KVTWinPane* left = pane->FindItem(s, P, K, Q - 1, false); left && (K == 1 || K == 2)) {
        // Right-aligned columns grow to the left: a neighbour at x 700 with left margin 5, own
        // right margin 5 and width 100 give x = 590.
        m_X = K == 2 ? left->m_X - int64_t(left->m_MarginLeft) - r - W
                     : left->m_X + left->m_Width + int64_t(left->m_MarginRight) + l;
        m_Y = left->m_Y;
        return;
    }
    if (P <= 0) return;
    const KVTWinPane* above = pane->FindItem(s, P - 1, K, Q, false);
    if (!above) return;
    if (K == 2) {
        // Lines up the right outer edges, margins included, so items of different widths end
        // flush.
        m_X = above->m_X + above->m_Width + int64_t(above->m_MarginRight) - r - W;
        m_Y = below(*above);
    } else if (K == 1) {
        m_X = above->m_X;
        m_Y = below(*above);
    }
}

void KVTWinPane::PlaceOnScreen(int32_t s) {
    const KVTWinPane* pane = m_pPane;
    if (!pane) return;
    const KVTWinLayoutTriple t = GetLayout(s);
    const int64_t PW = pane->m_Width, PH = pane->m_Height;
    if (t.row != 0 || t.column != 0) {
        // A panel below (row) or beside (column) the picture.
        for (const KVTWinObject& o : pane->m_Items) {
            const KVTWinPane& picture = *o.item;
            const KVTWinLayoutTriple p = picture.GetLayout(s);
            if (p.row != 0 || p.column != 0) continue;
            // The row wins if both are set: the panel goes below the picture and takes its width.
            // A panel beside it takes its height instead.
            if (t.row != 0) {
                m_X = picture.m_X;
                m_Y = picture.m_Y + picture.m_Height;
                m_Width = picture.m_Width;
            } else {
                m_X = picture.m_X + picture.m_Width;
                m_Y = picture.m_Y;
                m_Height = picture.m_Height;
            }
        }
        return;
    }
    // The picture, a 4:3 frame.
    auto widthOf = [](int64_t h) { return static_cast<int64_t>(static_cast<double>(h) / 3.0 * 4.0); };
    int64_t W, H;
    // True when the pane is at least as wide as 4:3, so height is the limit. A 1600x900 pane gives
    // H = 840 and W = 1120, centred at 240,30.
    if (static_cast<double>(PW) * 0.25 >= static_cast<double>(PH) / 3.0) {
        H = PH - 60;
        W = widthOf(H);
    } else {
        W = PW - 40;
        H = static_cast<int64_t>(static_cast<double>(W) * 0.25 * 3.0);
    }
    if (s == 2) {
        W = std::max<int64_t>(W, 320);
        H = std::max<int64_t>(H, 240);
    }
    // Width-based sizes and the state 2 minimum can exceed the height, so this check comes last. A
    // 1000x760 pane first gives 960x720, then 933x700.
    if (H > PH - 60) {
        H = PH - 60;
        W = widthOf(H);
    }
    m_Width = W;
    m_Height = H;
    if (PW >= W + 40) m_X = (PW - W) / 2;
    if (PH >= H + 60) m_Y = (PH - H) / 2;
}
