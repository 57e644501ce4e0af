// The desktop's clipboard on Wayland: the selection of the seat's data device. Text only, as
// UTF-8 (or Latin-1 where that is all an offer has), converted from and to the ANSI code page.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <wayland-client.h>

namespace win16::wayland {

class Clipboard {
  public:
    Clipboard(wl_display* display, wl_data_device_manager* manager, wl_seat* seat);
    ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Serves the connection until `fd` is readable (none: -1) or `ns` pass; false once the
    // session ends or the connection is gone.
    using Serve = std::function<bool(int fd, uint64_t ns)>;

    // Offers `ansi` as the selection; `serial` is that of the input event that asked for it.
    void Set(const std::string& ansi, uint32_t serial);
    // The selection's text: this program's own, or read from its owner through a pipe within a
    // second. The connection is served meanwhile, and the read follows the newest offer: an
    // offer the compositor replaced before it took the read up gives nothing, and its
    // successor is asked instead.
    std::optional<std::string> Text(const Serve& serve);

    // ---- listeners' work
    void NewOffer(wl_data_offer* offer);
    void OfferType(wl_data_offer* offer, const char* mime);
    void Selection(wl_data_offer* offer);
    void DragLeft();
    void DragEntered(wl_data_offer* offer);
    void Send(wl_data_source* source, const char* mime, int fd);
    void Cancelled(wl_data_source* source);

  private:
    void DropOffer(wl_data_offer* offer);
    // Reads what the owner of the selection as it stands writes: nothing when the selection
    // changes meanwhile.
    std::optional<std::string> ReadSelection(const Serve& serve, uint64_t until, bool& replaced);

    wl_display* display_;
    wl_data_device_manager* manager_;
    wl_data_device* device_ = nullptr;
    std::map<wl_data_offer*, std::vector<std::string>> offers_; // each with its types
    wl_data_offer* selection_ = nullptr;
    uint64_t selections_ = 0; // the selections the compositor announced
    wl_data_offer* drag_ = nullptr;
    wl_data_source* source_ = nullptr; // ours, while it is the selection
    std::string text_;                 // ANSI, while ours
};

} // namespace win16::wayland
