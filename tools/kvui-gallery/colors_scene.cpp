// The kit's named control colours: two frames as a drop target draws them, one 2.0 wide in the
// selected-control colour (a drag over it), one 1.0 wide in light grey (idle).
#include "kvui/controls.h"
#include "scene.h"

namespace gallery {

namespace {

using kvui::Color;
using kvui::Rect;

const Color kLightGrey = Color::rgb(192, 192, 192);

class Framed : public kvui::View {
public:
    Framed(const Rect& frame, bool selected) : kvui::View(frame), selected_(selected) {}
    void drawRect(kvui::DrawContext& ctx, const Rect&) override {
        const Rect b = bounds();
        ctx.fillRect(b, Color::rgb(40, 40, 40));
        const double w = selected_ ? 2.0 : 1.0;
        ctx.strokeRect({b.minX() + w / 2, b.minY() + w / 2, b.size.width - w, b.size.height - w},
                       selected_ ? kvui::selectedControlColor() : kLightGrey, w);
    }

private:
    bool selected_;
};

}  // namespace

Scene colorsScene() {
    Scene s{"colors", windowOf(240, 120, "colors"), {}};
    s.window->contentView()->addSubview(new Framed(Rect(10, 10, 100, 100), true));
    s.window->contentView()->addSubview(new Framed(Rect(130, 10, 100, 100), false));
    const Color sel = kvui::selectedControlColor();
    s.probes.push_back({"selected frame, outer pixel", {10.5, 60}, sel});
    s.probes.push_back({"selected frame, second pixel", {11.5, 60}, sel});
    s.probes.push_back({"inside the selected frame", {13.5, 60}, Color::rgb(40, 40, 40)});
    s.probes.push_back({"idle frame, its one pixel", {130.5, 60}, kLightGrey});
    s.probes.push_back({"inside the idle frame", {131.5, 60}, Color::rgb(40, 40, 40)});
    return s;
}

}  // namespace gallery
