// Keys and pointer into a desktop as a user's devices give them, one way for each desktop,
// chosen as it starts: through XTest in an X server, or a wlroots compositor's virtual keyboard
// and pointer; mutter's and kwin's own ways are in their kinds' files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harness {

class Input {
  public:
    virtual ~Input() = default;
    // Presses and releases a key (an X keysym).
    virtual void pressKey(unsigned long keysym) = 0;
    // Moves the pointer to x, y of the whole screen.
    virtual void movePointer(int x, int y) = 0;
};

// Through XTest on the X server `display`, where a keyboard's events arise.
class XTestInput : public Input {
  public:
    explicit XTestInput(std::string display) : display_(std::move(display)) {}
    void pressKey(unsigned long keysym) override;
    void movePointer(int x, int y) override;

  private:
    std::string display_;
};

// Keys one way and the pointer another.
class SplitInput : public Input {
  public:
    SplitInput(std::unique_ptr<Input> keys, std::unique_ptr<Input> pointer)
        : keys_(std::move(keys)), pointer_(std::move(pointer)) {}
    void pressKey(unsigned long keysym) override { keys_->pressKey(keysym); }
    void movePointer(int x, int y) override { pointer_->movePointer(x, y); }

  private:
    std::unique_ptr<Input> keys_;
    std::unique_ptr<Input> pointer_;
};

// The Linux input key code of a key the tests press (Escape, q, the space bar, Shift), for the
// compositors' own input paths.
std::uint32_t linuxKeyCode(unsigned long keysym);

// Why tools/wlr_input is not here, in one line; nothing where it is.
std::optional<std::string> wlrInputMissing();

// Keys and pointer into a wlroots compositor through its virtual-keyboard and virtual-pointer
// protocols (tools/wlr_input), as a device's would arrive, for its Wayland socket `socket`
// and a layout of width x height.
class WlrootsInput : public Input {
  public:
    WlrootsInput(std::string runtimeDirectory, std::string socket, int width, int height)
        : runtime_(std::move(runtimeDirectory)), socket_(std::move(socket)), width_(width),
          height_(height) {}
    // Types a lone Shift, before any program is up; false where the compositor has no
    // virtual-keyboard protocol, and throws, saying how wlr_input ended, on any other failure.
    // A compositor's first virtual keyboard may drop its first key (docs/desktops.md); a
    // keyboard that a user has plugged in typed its first key long ago.
    bool settleKeyboard() const;
    void pressKey(unsigned long keysym) override;
    void movePointer(int x, int y) override;

  private:
    // Runs wlr_input: nothing when it did as asked; else how it ended, with what it said.
    // `lacksProtocol`, where given, tells whether the compositor lacks the protocol.
    std::optional<std::string> run(const std::vector<std::string>& arguments,
                                   bool* lacksProtocol = nullptr) const;
    std::string runtime_;
    std::string socket_;
    int width_;
    int height_;
};

} // namespace harness
