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
class Screen;
class WindowDelegate;
struct Animation;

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
    enum class Kind { Arrow, OpenHand, ClosedHand, Custom, ResizeLeftRight, ResizeUpDown, Crosshair };
    static std::shared_ptr<Cursor> arrowCursor();
    static std::shared_ptr<Cursor> openHandCursor();
    static std::shared_ptr<Cursor> closedHandCursor();
    static std::shared_ptr<Cursor> resizeLeftRightCursor();
    static std::shared_ptr<Cursor> resizeUpDownCursor();
    static std::shared_ptr<Cursor> crosshairCursor();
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

// Drag operations, as bits.
enum : uint64_t {
    DragOperationNone = 0,
    DragOperationCopy = 1,
    DragOperationLink = 2,
    DragOperationGeneric = 4,
    DragOperationPrivate = 8,
    DragOperationMove = 16,
    DragOperationDelete = 32,
    DragOperationEvery = ~uint64_t(0),
};

// The one dragged type the kit carries: local file names.
inline constexpr const char* kFileNamesDragType = "filenames";

// What a drag destination learns of a drag over it.
struct DraggingInfo {
    std::vector<std::string> fileNames;  // local paths, in the order dragged
    Point draggingLocation;              // window coordinates, y up
    uint64_t sourceOperationMask = DragOperationEvery;
    Window* destinationWindow = nullptr;
};

class View;

// Moves a view's frame over the current animation group's duration and timing (see
// kvui/animation.h), or the default duration outside a group. The view's frame is the target
// at once; what is drawn moves.
class ViewAnimator {
public:
    explicit ViewAnimator(View* view) : view_(view) {}
    void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);
    void setFrameSize(Size size);

private:
    View* view_;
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
    // A rectangle with its corners rounded by ellipse quarters of the two radii (each at most
    // half the side it lies on).
    void fillRoundedRect(const Rect& r, double xRadius, double yRadius, Color c);
    // from: a part of the picture in pixels from its top-left corner; empty means all of it.
    void drawImage(const Image& image, const Rect& dest, double alpha = 1.0, const Rect& from = {});
    // One line, vertically centred; alignment 0 left, 1 right, 2 centre.
    void drawText(const std::string& text, const Rect& r, double pointSize, Color c, bool bold = false,
                  int alignment = 2);
    // From the top, broken into lines between words to the rectangle's width.
    void drawWrappedText(const std::string& text, const Rect& r, double pointSize, Color c, bool bold = false,
                         int alignment = 0);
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
    // Detaches the view; the caller owns it again. Subclasses may do something else instead;
    // the kit itself detaches with detachFromSuperview.
    virtual void removeFromSuperview();
    void detachFromSuperview();
    // Called after a subview was added, and before one is detached.
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}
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
    // Where the view is drawn now: its frame, or the step an animation of it has reached.
    Rect presentationFrame() const;
    ViewAnimator animator() { return ViewAnimator(this); }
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
    // As its window's first responder: whether the key goes to keyDown before the menus' key
    // equivalents are looked at (an editor being typed into takes its typing).
    virtual bool takesKeyBeforeKeyEquivalents(const Event& e) const { return false; }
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

    // Names of the notifications posted with the view as object after a frame change and
    // after a change of its bounds (scrolled origin or new size).
    static const char* const kViewFrameDidChangeNotification;
    static const char* const kViewBoundsDidChangeNotification;

    // --- Drag destination. A view registered for kFileNamesDragType hears drags of files
    // over it; the answers are drag-operation bits.
    void registerForDraggedTypes(std::vector<std::string> types);
    void unregisterDraggedTypes() { draggedTypes_.clear(); }
    const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }
    virtual uint64_t draggingEntered(const DraggingInfo& info) { return DragOperationNone; }
    // By default the answer of draggingEntered stands.
    virtual uint64_t draggingUpdated(const DraggingInfo& info) { return lastDragOperation_; }
    virtual void draggingExited(const DraggingInfo& info) {}
    virtual void draggingEnded(const DraggingInfo& info) {}
    virtual bool prepareForDragOperation(const DraggingInfo& info) { return true; }
    virtual bool performDragOperation(const DraggingInfo& info) { return false; }
    virtual void concludeDragOperation(const DraggingInfo& info) {}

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
    friend class ViewAnimator;
    friend struct Animation;
    friend class DragTracker;
    void geometryChanged();
    Transform transformToSuperview(bool presented) const;
    // As transformToWindow, but where the views are drawn now.
    Transform presentationTransformToWindow() const;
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
    std::vector<std::string> draggedTypes_;
    uint64_t lastDragOperation_ = DragOperationNone;
    Animation* animation_ = nullptr;  // the running frame animation, owned by the animator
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
    // Off: one line, vertically centred. On: lines broken between words from the top, as a
    // paragraph of text reads.
    bool wrapsText() const { return wraps_; }
    void setWrapsText(bool on);
    void selectAll();
    bool hasSelection() const { return selected_; }
    bool acceptsFirstResponder() const override { return true; }
    // Editable: typed characters and Delete without Command or Control.
    bool takesKeyBeforeKeyEquivalents(const Event& e) const override;
    bool resignFirstResponder() override;
    // Whether Tab reaches keyDown as the first responder instead of moving the focus.
    virtual bool takesTabKey() const { return false; }
    void mouseDown(const Event& e) override;
    // Typing replaces a selection and appends; Delete removes the last character.
    void keyDown(const Event& e) override;
    void drawRect(DrawContext& ctx, const Rect& dirty) override;

private:
    std::string text_;
    bool editable_ = true, selected_ = false, wraps_ = false;
    Color background_ = Color::rgb(255, 255, 255), textColor_ = Color::rgb(0, 0, 0);
    double fontSize_ = 13;
    Size inset_;
};

// Style bits of a window.
enum : uint64_t {
    WindowStyleMaskTitled = 1 << 0,
    WindowStyleMaskClosable = 1 << 1,
    WindowStyleMaskMiniaturizable = 1 << 2,
    WindowStyleMaskResizable = 1 << 3,
    WindowStyleMaskFullScreen = 1 << 14,
};

// Collection behaviour bits; recorded only (see Window::setCollectionBehavior).
enum : uint64_t { WindowCollectionBehaviorCanJoinAllSpaces = 1 << 0 };

// Window levels the callers use; any level above 0 stays on top of ordinary windows.
enum : int { NormalWindowLevel = 0, FloatingWindowLevel = 3, ModalPanelWindowLevel = 8, StatusWindowLevel = 25 };

// Told of a window's closing, resizing and moving. All calls on the main thread.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // Asked when the user closes the window (its close box) or performClose runs.
    virtual bool windowShouldClose(Window* window) { return true; }
    virtual void windowWillClose(Window* window) {}
    // A resize by the user proposes a size; the answer is the size the window takes.
    virtual Size windowWillResizeToSize(Window* window, Size proposed) { return proposed; }
    virtual void windowDidResize(Window* window) {}
    // The user's resize runs from its first step until no step came for kLiveResizeQuiet
    // seconds on the kit's clock (the window system tells no end of its own).
    virtual void windowWillStartLiveResize(Window* window) {}
    virtual void windowDidEndLiveResize(Window* window) {}
    virtual void windowDidMove(Window* window) {}
    // The screen holding the window changed (also posted as kWindowDidChangeScreenNotification).
    virtual void windowDidChangeScreen(Window* window) {}
    // A key press no view took (it passed the content view): the window's controller may.
    virtual void windowKeyDown(Window* window, const Event& e) {}
};

class Window {
public:
    explicit Window(const Rect& contentRect, std::string title = {});
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    View* contentView() const { return content_; }
    void setContentView(View* view);  // takes ownership
    // The window's rectangle in screen coordinates (y-up from the main screen's bottom); it
    // holds the menu bar when the window shows one, and the content view below it.
    Rect frame() const;
    void setFrameDisplay(const Rect& frame, bool display);
    void setFrameOrigin(Point origin);
    // Centred in its screen's visible area.
    void center();
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    int level() const { return level_; }
    void setLevel(int level);
    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    // Closes without asking the delegate: windowWillClose, then the window hides.
    void close();
    // As the close box: asks windowShouldClose first.
    void performClose();
    bool isVisible() const;
    // Minimised to the desktop's task bar (still visible in the kit's sense).
    void miniaturize();
    void deminiaturize();
    bool isMiniaturized() const;
    WindowDelegate* delegate() const { return delegate_; }
    void setDelegate(WindowDelegate* d) { delegate_ = d; }
    // The smallest frame size the user can give the window.
    Size minSize() const { return minSize_; }
    void setMinSize(Size size);
    // The screen holding the largest part of the frame (the main screen when none does).
    Screen screen() const;
    // Posted with the window as object, after the delegate's windowDidChangeScreen, when a move
    // or resize put the window on another screen (its pixel ratio may differ).
    static const char* const kWindowDidChangeScreenNotification;
    bool isFullScreen() const;
    void toggleFullScreen();
    uint64_t styleMask() const;
    // Without WindowStyleMaskTitled the window has neither title bar nor border (a notice, a
    // window that draws its own ground); the other bits are the window system's.
    void setStyleMask(uint64_t mask);
    // Not opaque: the window has no ground of its own, only its views draw; what they leave
    // unpainted (a rounded ground's corners) is clear, showing what lies behind the window.
    void setOpaque(bool opaque);
    bool isOpaque() const { return opaque_; }
    // No desktop here lets a window join every workspace; the bits are kept for the callers.
    uint64_t collectionBehavior() const { return collection_; }
    void setCollectionBehavior(uint64_t bits) { collection_ = bits; }
    // Shows the application's main menu as a bar at the top of the window (the desktop has
    // no menu bar of its own); the window grows by the bar's height, the content stays.
    void setShowsMenuBar(bool on);
    bool showsMenuBar() const;
    // The dark appearance: the window's native widgets (its menu bar among them) take a dark
    // palette; off, the application's again.
    void setDarkAppearance(bool on);
    bool isDarkAppearance() const { return dark_; }
    double menuBarHeight() const;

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
    // Whether a resize by the user is in progress.
    bool inLiveResize() const { return liveResize_; }

    static constexpr double kLiveResizeQuiet = 0.2;

    // Internal to the kit.
    void viewGeometryChanged();
    void viewWillBeRemoved(View* view);
    void applyCursor(std::shared_ptr<Cursor> cursor);
    void hostResized();
    void hostMoved();
    bool hostCloseRequested();
    void menuBarChanged();
    static const std::vector<Window*>& all();

private:
    void updateTracking(const Event& e, bool deliverMoved);
    void updateCursor();
    void layoutWidgets();
    void setHostGeometry(const Rect& frame);
    void endLiveResizeLater();
    // Tells of a change of the screen holding the window since the last look.
    void noteScreen();

    View* content_ = nullptr;
    ViewHost* host_ = nullptr;
    std::string title_;
    int level_ = 0;
    View* firstResponder_ = nullptr;
    View* mouseTarget_ = nullptr;
    WindowDelegate* delegate_ = nullptr;
    Point lastPointer_{-1e9, -1e9};
    std::vector<std::weak_ptr<TrackingArea>> inside_;
    std::set<uint64_t> seen_;  // areas met before (an assumed-inside area starts inside)
    std::shared_ptr<Cursor> cursor_;
    bool layoutPending_ = false;
    Size minSize_;
    uint64_t collection_ = 0;
    // The size the kit last gave the host: a resize to any other size is the user's.
    int expectedWidth_ = 0, expectedHeight_ = 0;
    bool liveResize_ = false;
    uint64_t liveResizeSerial_ = 0;
    bool closing_ = false;
    bool dark_ = false;
    bool borderless_ = false;
    bool opaque_ = true;
    std::unique_ptr<Screen> screen_;  // the screen last seen holding the window
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// Asserts that the caller is on the main thread.
void assertMainThread(const char* what);

}  // namespace kvui
