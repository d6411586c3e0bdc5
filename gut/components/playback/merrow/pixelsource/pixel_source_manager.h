#pragma once

namespace pb::PixelSource {

// The pixel-source engines of this node, refreshed first in every frame.
// Made on first use; it holds no engine until the pixel-source engines come.
class Manager {
public:
    static Manager& Get();
    static bool IsInitialized();

    void Refresh();
    // Removes every engine.
    void Clean();

private:
    Manager() = default;
};

} // namespace pb::PixelSource
