#pragma once
// The view tree: plain C++ views with frames, bounds, rotation and flipping, painted by one
// host widget per window, which also turns Qt's input into kit events. Everything here runs
// on the main thread only (asserted).
//
// Geometry: a view's frame is where its origin lands in the superview plus its unrotated
// size; a rotation (degrees, counter-clockwise in y-up terms) turns about that origin. A
// flipped view counts y downwards from its top edge; flipping changes the content only, never
// where the frame lies. Window coordinates are y-up from the content area's bottom-left.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kvui/geometry.h"
#include "kvui/image.h"

class QPainter;
class QWidget;

namespace kvui {

class View;
class Window;
class ViewHost;

// Kit event types; the values are the usual ones of the platform the callers were written for.
enum class EventType {
    LeftMouseDown = 1,
    LeftMouseUp = 2,
    RightMouseDown = 3,
    RightMouseUp = 4,
    MouseMoved = 5,
    LeftMouseDragged = 6,
    RightMouseDragged = 7,
    MouseEntered = 8,
    MouseExited = 9,
    KeyDown = 10,
    KeyUp = 11,
    ScrollWheel = 22,
    Magnify = 30,
    Gesture = 29,  // touches on a trackpad
};

// Touch phases, as bits.
enum : uint32_t {
    TouchPhaseBegan = 1,
    TouchPhaseMoved = 2,
    TouchPhaseStationary = 4,
    TouchPhaseEnded = 8,
    TouchPhaseCancelled = 16,
    TouchPhaseTouching = TouchPhaseBegan | TouchPhaseMoved | TouchPhaseStationary,
};

struct Touch {
    uint32_t phase = TouchPhaseBegan;
    int identity = 0;
    Point normalizedPosition;  // 0 to 1 across the trackpad
};

// Modifier bits. Qt's Ctrl is Command, Meta is Control and Alt is Option.
enum : uint64_t {
    ShiftKeyMask = 1u << 17,
    ControlKeyMask = 1u << 18,
    AlternateKeyMask = 1u << 19,
    CommandKeyMask = 1u << 20,
    NumericPadKeyMask = 1u << 21,
    FunctionKeyMask = 1u << 23,
};

// Tracking-area option bits.
enum : uint64_t {
    TrackingMouseEnteredAndExited = 0x01,
    TrackingMouseMoved = 0x02,
    TrackingCursorUpdate = 0x04,
    TrackingActiveWhenFirstResponder = 0x10,
    TrackingActiveInKeyWindow = 0x20,
    TrackingActiveInActiveApp = 0x40,
    TrackingActiveAlways = 0x80,
    TrackingAssumeInside = 0x100,
    TrackingInVisibleRect = 0x200,
    TrackingEnabledDuringMouseDrag = 0x400,
};

struct TrackingArea {
    TrackingArea(Rect r, uint64_t opts, View* ownerView, std::any info = {})
        : rect(r), options(opts), owner(ownerView), userInfo(std::move(info)) {}
    Rect rect;         // in the view's coordinates; ignored with TrackingInVisibleRect
    uint64_t options;
    View* owner;       // not owned; gets the entered, exited and moved events
    std::any userInfo;
    uint64_t order = 0;  // addition order, set by addTrackingArea
    View* view = nullptr;
};

struct Event {
    EventType type = EventType::MouseMoved;
    Point locationInWindow;   // y-up
    uint64_t modifierFlags = 0;
    // Mouse movement since the previous mouse event: right and down positive.
    double deltaX = 0, deltaY = 0;
    // Scrolling: y positive upwards, x positive leftwards; a wheel notch is one line and not
    // precise, a trackpad's pixel delta is precise points.
    double scrollingDeltaX = 0, scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    double magnification = 0;
    int clickCount = 0;
    uint16_t keyCode = 0;     // layout-independent key number of the US keyboard
    int qtKey = 0;            // the Qt key of a key event, as Qt reported it
    std::string characters;
    std::vector<Touch> touches;  // gesture events
    std::shared_ptr<TrackingArea> trackingArea;  // entered and exited events
    Window* window = nullptr;
    double timestamp = 0;     // seconds

    const std::any& userData() const;
    // The touches in one of the phases of the mask (the view argument of the platform's call is
    // implied: a trackpad's touches belong to the view under the pointer).
    std::vector<Touch> touchesMatchingPhase(uint32_t mask) const;
};

class Cursor {
public:
    enum class Kind { Arrow, OpenHand, ClosedHand, Custom };
    static std::shared_ptr<Cursor> arrowCursor();
    static std::shared_ptr<Cursor> openHandCursor();
    static std::shared_ptr<Cursor> closedHandCursor();
    // A picture cursor; the hot spot counts from the picture's top-left corner.
    Cursor(Image image, Point hotSpot);
    explicit Cursor(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    const Image& image() const { return image_; }
    Point hotSpot() const { return hotSpot_; }
    // Makes this the cursor of every window until the next cursor update.
    void set();

private:
    Kind kind_;
    Image image_;
    Point hotSpot_;
};

// Drawing inside drawRect: in the view's coordinates. Pictures and text come out upright
// whether the view is flipped or not.
class DrawContext {
public:
    explicit DrawContext(QPainter& painter) : painter_(painter) {}
    void fillRect(const Rect& r, Color c);
    void strokeRect(const Rect& r, Color c, double width = 1.0);
    void strokeLine(Point a, Point b, Color c, double width = 1.0);
    void fillPolygon(const std::vector<Point>& points, Color c);
    void fillEllipse(const Rect& r, Color c);
    // from: a part of the picture in pixels from its top-left corner; empty means all of it.
    void drawImage(const Image& image, const Rect& dest, double alpha = 1.0, const Rect& from = {});
    // One line, vertically centred; alignment 0 left, 1 right, 2 centre.
    void drawText(const std::string& text, const Rect& r, double pointSize, Color c, bool bold = false,
                  int alignment = 2);
    QPainter& painter() { return painter_; }

private:
    bool yUpOnScreen() const;
    QPainter& painter_;
};

class View {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- The tree. A superview owns its subviews.
    View* superview() const { return superview_; }
    const std::vector<View*>& subviews() const { return subviews_; }
    void addSubview(View* view);
    // Detaches the view; the caller owns it again.
    void removeFromSuperview();
    bool isDescendantOf(const View* other) const;
    Window* window() const;
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }

    // --- Geometry.
    Rect frame() const { return {origin_, size_}; }
    virtual void setFrame(const Rect& frame);  // keeps the rotation
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);
    Rect bounds() const { return {boundsOrigin_, size_}; }
    void setBoundsOrigin(Point origin);
    double frameRotation() const { return rotation_; }
    void setFrameRotation(double degrees);  // about the frame origin
    double frameCenterRotation() const { return rotation_; }
    void setFrameCenterRotation(double degrees);  // keeps the frame's centre
    virtual bool isFlipped() const { return false; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha);
    // A background filled under the view's drawing, as a layer's background colour.
    void setWantsLayer(bool on) { wantsLayer_ = on; }
    bool wantsLayer() const { return wantsLayer_; }
    void setLayerBackgroundColor(std::optional<Color> c);
    std::optional<Color> layerBackgroundColor() const { return layerBackground_; }
    // A border drawn over the view's content, as a layer's border (none while the width is 0).
    void setLayerBorderColor(std::optional<Color> c);
    void setLayerBorderWidth(double width);
    std::optional<Color> layerBorderColor() const { return layerBorderColor_; }
    double layerBorderWidth() const { return layerBorderWidth_; }
    // The part of the bounds not clipped away by the enclosing clip views.
    Rect visibleRect() const;

    // Local coordinates to the superview's (the window's for a root view).
    Transform transformToSuperview() const;
    Transform transformToWindow() const;
    // A null view means the window's coordinates.
    Point convertPointFromView(Point p, const View* from) const;
    Point convertPointToView(Point p, const View* to) const;
    Rect convertRectFromView(const Rect& r, const View* from) const;  // bounding box
    Rect convertRectToView(const Rect& r, const View* to) const;
    // The deepest visible view under the point (in the superview's coordinates), or null.
    virtual View* hitTest(Point pointInSuperview);

    // --- Drawing.
    virtual void drawRect(DrawContext& ctx, const Rect& dirty) {}
    void setNeedsDisplay(bool flag = true);
    // A bitmap of the view's bounds size (in points, one pixel a point) for the rectangle.
    Image bitmapImageRepForCachingDisplayInRect(const Rect& r) const;
    // Draws the view and its subviews for the rectangle into the bitmap.
    void cacheDisplayInRectToBitmapImageRep(const Rect& r, Image& bitmap);

    // --- Events. By default a view passes them to its superview.
    View* nextResponder() const { return superview_; }
    virtual void mouseDown(const Event& e);
    virtual void mouseDragged(const Event& e);
    virtual void mouseUp(const Event& e);
    virtual void rightMouseDown(const Event& e);
    virtual void mouseMoved(const Event& e);
    virtual void mouseEntered(const Event& e) {}
    virtual void mouseExited(const Event& e) {}
    virtual void scrollWheel(const Event& e);
    virtual void magnifyWithEvent(const Event& e);
    // Trackpad touches reach views that accept them (else their superviews).
    virtual void touchesBeganWithEvent(const Event& e);
    virtual void touchesMovedWithEvent(const Event& e);
    virtual void touchesEndedWithEvent(const Event& e);
    virtual void touchesCancelledWithEvent(const Event& e);
    bool acceptsTouchEvents() const { return acceptsTouches_; }
    void setAcceptsTouchEvents(bool on) { acceptsTouches_ = on; }
    virtual void keyDown(const Event& e);
    virtual void keyUp(const Event& e);
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // --- Tracking areas and cursor rectangles.
    void addTrackingArea(std::shared_ptr<TrackingArea> area);
    void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
    const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
    // The older form: a tag to remove it by.
    int64_t addTrackingRectOwnerUserDataAssumeInside(const Rect& r, View* owner, std::any userData, bool assumeInside);
    void removeTrackingRect(int64_t tag);
    void addCursorRect(const Rect& r, std::shared_ptr<Cursor> cursor);
    void discardCursorRects();
    // Called when the window rebuilds this view's cursor rectangles.
    virtual void resetCursorRects() {}

    // --- Hooks.
    virtual void viewDidMoveToWindow() {}
    // The Qt widget of a leaf control, placed over the view's frame; null for plain views.
    virtual QWidget* nativeWidget() const { return nullptr; }
    // Called when the view's frame changed (also posted as kViewFrameDidChangeNotification).
    virtual void frameDidChange() {}

    // Name of the notification posted with the view as object after a frame change.
    static const char* const kViewFrameDidChangeNotification;

    // For the main-thread queue: a token that expires with the view.
    std::weak_ptr<void> lifetimeToken() const { return life_; }

    struct CursorRect {
        Rect rect;
        std::shared_ptr<Cursor> cursor;
        uint64_t order;
    };
    const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }

protected:
    // Where subviews are clipped and placed; a clip view overrides.
    virtual bool clipsSubviews() const { return false; }

private:
    friend class Window;
    friend class ViewHost;
    void geometryChanged();
    void attachWindow(Window* w);
    void paintTree(QPainter& p, double alpha);
    void paintContent(QPainter& p, double alpha);

    View* superview_ = nullptr;
    Window* rootWindow_ = nullptr;  // set on the content view only
    std::vector<View*> subviews_;
    std::string identifier_;
    Point origin_;
    Size size_;
    Point boundsOrigin_;
    double rotation_ = 0;
    bool hidden_ = false;
    double alpha_ = 1.0;
    bool wantsLayer_ = false;
    bool acceptsTouches_ = false;
    std::optional<Color> layerBackground_;
    std::optional<Color> layerBorderColor_;
    double layerBorderWidth_ = 0;
    std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
    std::vector<std::pair<int64_t, std::shared_ptr<TrackingArea>>> trackingRects_;
    std::vector<CursorRect> cursorRects_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// Image scaling modes of an image view.
enum class ImageScaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };

class ImageView : public View {
public:
    using View::View;
    const Image& image() const { return image_; }
    void setImage(Image image);
    ImageScaling imageScaling() const { return scaling_; }
    void setImageScaling(ImageScaling s);
    void drawRect(DrawContext& ctx, const Rect& dirty) override;
    // Where the picture is drawn within the bounds.
    Rect imageRect() const;

private:
    Image image_;
    ImageScaling scaling_ = ImageScaling::ProportionallyDown;
};

// A text view: its string drawn by the kit, editable by typing when it is the first responder.
class TextView : public View {
public:
    using View::View;
    const std::string& string() const { return text_; }
    void setString(std::string s);
    bool isEditable() const { return editable_; }
    void setEditable(bool on);
    void setBackgroundColor(Color c);
    Color backgroundColor() const { return background_; }
    void setTextColor(Color c);
    void setFontSize(double points);
    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size inset);
    void selectAll();
    bool hasSelection() const { return selected_; }
    bool acceptsFirstResponder() const override { return true; }
    bool resignFirstResponder() override;
    // Whether Tab reaches keyDown as the first responder instead of moving the focus.
    virtual bool takesTabKey() const { return false; }
    void mouseDown(const Event& e) override;
    // Typing replaces a selection and appends; Delete removes the last character.
    void keyDown(const Event& e) override;
    void drawRect(DrawContext& ctx, const Rect& dirty) override;

private:
    std::string text_;
    bool editable_ = true, selected_ = false;
    Color background_ = Color::rgb(255, 255, 255), textColor_ = Color::rgb(0, 0, 0);
    double fontSize_ = 13;
    Size inset_;
};

class Window {
public:
    explicit Window(const Rect& contentRect, std::string title = {});
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    View* contentView() const { return content_; }
    void setContentView(View* view);  // takes ownership
    // The content rectangle in screen coordinates (y-up from the main screen's bottom).
    Rect frame() const;
    void setFrameDisplay(const Rect& frame, bool display);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    int level() const { return level_; }
    void setLevel(int level);
    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    void close();
    bool isVisible() const;

    View* firstResponder() const { return firstResponder_; }
    bool makeFirstResponder(View* view);
    // Rebuilds the view's cursor rectangles (discard, then resetCursorRects).
    void invalidateCursorRectsForView(View* view);
    // Delivers a kit event as the host does for Qt's input.
    void sendEvent(const Event& e);
    // Lays out the native widgets and repaints now.
    void displayIfNeeded();

    ViewHost* host() const { return host_; }
    // The same as a plain Qt widget (for grabbing and for sending it Qt input).
    QWidget* hostWidget() const;
    // The pointer's last location in window coordinates.
    Point mouseLocationOutsideOfEventStream() const { return lastPointer_; }
    // The cursor the pointer shows now (for tests and the gallery).
    std::shared_ptr<Cursor> currentCursor() const { return cursor_; }

    // Internal to the kit.
    void viewGeometryChanged();
    void viewWillBeRemoved(View* view);
    void applyCursor(std::shared_ptr<Cursor> cursor);

private:
    void updateTracking(const Event& e, bool deliverMoved);
    void updateCursor();
    void layoutWidgets();

    View* content_ = nullptr;
    ViewHost* host_ = nullptr;
    std::string title_;
    int level_ = 0;
    View* firstResponder_ = nullptr;
    View* mouseTarget_ = nullptr;
    Point lastPointer_{-1e9, -1e9};
    std::vector<std::weak_ptr<TrackingArea>> inside_;
    std::set<uint64_t> seen_;  // areas met before (an assumed-inside area starts inside)
    std::shared_ptr<Cursor> cursor_;
    bool layoutPending_ = false;
};

// Asserts that the caller is on the main thread.
void assertMainThread(const char* what);

}  // namespace kvui
