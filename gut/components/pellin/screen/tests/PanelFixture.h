#pragma once

#include "pellin/peg/PegPresentationManager.h"
#include "pellin/peg/PegWindow.h"
#include "pellin/screen/PegLCDBuffer.h"
#include "pellin/screen/PegLCDMultiScreen.h"

#include <memory>
#include <string>
#include <vector>

namespace pellintest {

// The panel's screen with a presentation manager over it, installed as the
// kit's, and removed again at the end of the test.
class Panel {
public:
    explicit Panel(bool devicePresent = false, bool invert = false)
    {
        PegRect rect(0, 0, 160, 40);
        screen = std::make_unique<PegLCDMultiScreen>(rect, invert, devicePresent);
        PegThing::mpScreen = screen.get();
        screen->RecalcDesktop();
        manager = std::make_unique<PegPresentationManager>(PegRect(0, 0, screen->GetXRes() - 1, screen->GetYRes() - 1));
        PegThing::mpPresentation = manager.get();
        screen->ResetViewports();
    }
    ~Panel()
    {
        manager.reset();
        PegThing::mpPresentation = nullptr;
        PegThing::mpScreen = nullptr;
    }
    Panel(Panel const&) = delete;
    Panel& operator=(Panel const&) = delete;

    PegLCDBuffer& Lcd() const { return *static_cast<PegLCDBuffer*>(screen->Pane(0)); }
    // A window over the rectangle, in front of the others.
    PegWindow* AddWindow(PegRect const& rect, std::uint8_t background = WHITE)
    {
        auto* window = new PegWindow(rect);
        window->SetColor(PegThing::NormalColor, background);
        manager->Add(window);
        return window;
    }
    // One drawing pass over the area, as the kit runs it.
    template <class Draw>
    void Pass(PegRect const& area, Draw draw)
    {
        screen->Invalidate(area);
        screen->BeginDraw(manager.get());
        draw();
        screen->EndDraw();
    }

    std::unique_ptr<PegLCDMultiScreen> screen;
    std::unique_ptr<PegPresentationManager> manager;
};

// A region of a pane as text, a character a pixel: '.' level 0, '1', '2' and '#'.
inline std::vector<std::string> Region(PegBuffer const& pane, PegRect const& rect)
{
    std::vector<std::string> rows;
    for (int y = rect.wTop; y <= rect.wBottom; ++y) {
        std::string row;
        for (int x = rect.wLeft; x <= rect.wRight; ++x)
            row += ".12#"[pane.Pixel(x, y) & 3];
        rows.push_back(row);
    }
    return rows;
}

inline PegColor Colors(std::uint8_t foreground, std::uint8_t background, bool fill = false)
{
    return PegColor{foreground, background, static_cast<std::uint8_t>(fill ? PegColor::Fill : 0)};
}

} // namespace pellintest
