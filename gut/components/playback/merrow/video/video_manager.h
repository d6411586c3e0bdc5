#pragma once

namespace pb::Video {

// The video-router engines of this node, refreshed last in every frame
// (pending routes and keep-alive). Made on first use; it holds no router
// until the video routers come.
class Manager {
public:
    static Manager& Get();

    void Refresh();
    // Removes every router engine.
    void Clean();

private:
    Manager() = default;
};

} // namespace pb::Video
