/*
 * Carries text between the program and the Wayland selection. The C listeners pass events to the
 * Clipboard given as their data; offers are gathered with their types in offers_ until a selection
 * or a drag names one, and are destroyed once replaced. Set makes the program the owner, and Send
 * then answers each reader from text_. Text returns that same text while the program owns the
 * selection, and otherwise reads the current offer through a pipe, serving the connection
 * meanwhile, so selection_, source_ and selections_ can change during the read.
 */
#include "backend/wayland/clipboard.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/codepage.h"

namespace win16::wayland {
namespace {

// In order of preference for reading; when the program owns the selection, all of them are
// offered.
constexpr const char* Utf8Types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                     "TEXT"};
constexpr const char* Latin1Type = "STRING";
// 1048576 bytes; a longer text fails the read as a whole and is not cut short.
constexpr size_t MostBytes = 1 << 20;

void OnOfferType(void* data, wl_data_offer* offer, const char* mime) {
    static_cast<Clipboard*>(data)->OfferType(offer, mime);
}
// Empty, but needed: libwayland aborts when an event arrives whose listener slot is null.
void OnSourceActions(void*, wl_data_offer*, uint32_t) {}
void OnAction(void*, wl_data_offer*, uint32_t) {}
const wl_data_offer_listener OfferListener = {OnOfferType, OnSourceActions, OnAction};

void OnDataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
    static_cast<Clipboard*>(data)->NewOffer(offer);
}
void OnEnter(void* data, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
             wl_data_offer* offer) {
    static_cast<Clipboard*>(data)->DragEntered(offer);
}
void OnLeave(void* data, wl_data_device*) {
    static_cast<Clipboard*>(data)->DragLeft();
}
void OnMotion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void OnDrop(void*, wl_data_device*) {}
void OnSelection(void* data, wl_data_device*, wl_data_offer* offer) {
    static_cast<Clipboard*>(data)->Selection(offer);
}
const wl_data_device_listener DeviceListener = {OnDataOffer, OnEnter, OnLeave,
                                                OnMotion,    OnDrop,  OnSelection};

void OnTarget(void*, wl_data_source*, const char*) {}
void OnSend(void* data, wl_data_source* source, const char* mime, int32_t fd) {
    static_cast<Clipboard*>(data)->Send(source, mime, fd);
}
void OnCancelled(void* data, wl_data_source* source) {
    static_cast<Clipboard*>(data)->Cancelled(source);
}
void OnDndDropPerformed(void*, wl_data_source*) {}
void OnDndFinished(void*, wl_data_source*) {}
void OnSourceAction(void*, wl_data_source*, uint32_t) {}
const wl_data_source_listener SourceListener = {OnTarget,           OnSend,        OnCancelled,
                                                OnDndDropPerformed, OnDndFinished, OnSourceAction};

// `data` is a bool on ReadSelection's stack. The callback destroys itself here, so ReadSelection
// destroys it only when this never ran.
void OnSynced(void* data, wl_callback* cb, uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(cb);
}
const wl_callback_listener SyncedListener = {OnSynced};

} // namespace

Clipboard::Clipboard(wl_display* display, wl_data_device_manager* manager, wl_seat* seat)
    : display_(display), manager_(manager) {
    device_ = wl_data_device_manager_get_data_device(manager_, seat);
    wl_data_device_add_listener(device_, &DeviceListener, this);
}

Clipboard::~Clipboard() {
    // selection_ and drag_ point into this map, so they are not destroyed separately.
    for (auto& [offer, types] : offers_)
        wl_data_offer_destroy(offer);
    if (source_ != nullptr)
        wl_data_source_destroy(source_);
    if (wl_data_device_get_version(device_) >= 2)
        wl_data_device_release(device_);
    else
        wl_data_device_destroy(device_);
}

void Clipboard::NewOffer(wl_data_offer* offer) {
    // Makes the entry with no types yet; they arrive one by one in OfferType, before the offer is
    // named as selection or drag.
    offers_[offer];
    wl_data_offer_add_listener(offer, &OfferListener, this);
}

void Clipboard::OfferType(wl_data_offer* offer, const char* mime) {
    auto it = offers_.find(offer);
    if (it != offers_.end() && mime != nullptr)
        it->second.push_back(mime);
}

// Offers no longer in the map are passed over, so none is destroyed twice.
void Clipboard::DropOffer(wl_data_offer* offer) {
    if (offer == nullptr || offers_.erase(offer) == 0)
        return;
    wl_data_offer_destroy(offer);
}

void Clipboard::Selection(wl_data_offer* offer) {
    if (selection_ != offer)
        DropOffer(selection_);
    selection_ = offer;
    // Counted even for a null offer: ReadSelection compares the count to notice a change during
    // its read.
    ++selections_;
}

void Clipboard::DragEntered(wl_data_offer* offer) {
    // An offer that is also the selection stays, as Selection still needs it.
    if (drag_ != offer && drag_ != selection_)
        DropOffer(drag_);
    drag_ = offer;
}

void Clipboard::DragLeft() {
    if (drag_ != selection_)
        DropOffer(drag_);
    drag_ = nullptr;
}

void Clipboard::Set(const std::string& ansi, uint32_t serial) {
    if (source_ != nullptr)
        wl_data_source_destroy(source_);
    source_ = wl_data_device_manager_create_data_source(manager_);
    wl_data_source_add_listener(source_, &SourceListener, this);
    for (const char* type : Utf8Types)
        wl_data_source_offer(source_, type);
    wl_data_source_offer(source_, Latin1Type);
    // Kept as ANSI; Send converts it for the type each reader asks for.
    text_ = ansi;
    wl_data_device_set_selection(device_, source_, serial);
    wl_display_flush(display_);
}

void Clipboard::Send(wl_data_source* source, const char* mime, int fd) {
    // Written within a second; a reader that takes no more gets what went.
    std::string bytes;
    // A source that is no longer ours sends nothing; its reader just sees the end of the pipe.
    if (source == source_)
        bytes = std::string(mime != nullptr ? mime : "") == Latin1Type ? Latin1FromAnsi(text_)
                                                                       : Utf8FromAnsi(text_);
    // Without this a reader that stops taking bytes would block the write, and the whole program
    // with it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const uint64_t until = MonotonicNs() + 1000000000u;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        uint64_t now = MonotonicNs();
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || now >= until)
            break;
        pollfd p{fd, POLLOUT, 0};
        // The 1 rounds up: with 400000 ns left the division gives 0, and poll would return at
        // once, over and over.
        poll(&p, 1, static_cast<int>((until - now) / 1000000u) + 1);
    }
    close(fd);
}

void Clipboard::Cancelled(wl_data_source* source) {
    // Another program's text is the selection now.
    if (source == source_) {
        source_ = nullptr;
        text_.clear();
    }
    wl_data_source_destroy(source);
}

// One deadline covers all attempts, so a selection that keeps changing cannot prolong the wait.
// Ownership is asked again each time round, since serving the connection may have changed it.
std::optional<std::string> Clipboard::Text(const Serve& serve) {
    const uint64_t until = MonotonicNs() + 1000000000u;
    for (;;) {
        if (source_ != nullptr)
            return text_;
        bool replaced = false;
        std::optional<std::string> text = ReadSelection(serve, until, replaced);
        if (!replaced)
            return text;
    }
}

std::optional<std::string> Clipboard::ReadSelection(const Serve& serve, uint64_t until,
                                                    bool& replaced) {
    auto it = offers_.find(selection_);
    if (selection_ == nullptr || it == offers_.end())
        return std::nullopt;
    const std::vector<std::string>& types = it->second;
    const char* chosen = nullptr;
    // The order of Utf8Types decides, not that of the offer. `chosen` points at a constant, so it
    // outlives the offer, which may be dropped while serving.
    for (const char* t : Utf8Types)
        if (chosen == nullptr && std::find(types.begin(), types.end(), t) != types.end())
            chosen = t;
    bool latin1 = false;
    if (chosen == nullptr && std::find(types.begin(), types.end(), Latin1Type) != types.end()) {
        chosen = Latin1Type;
        latin1 = true;
    }
    if (chosen == nullptr)
        return std::nullopt;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    wl_data_offer_receive(selection_, chosen, fds[1]);
    // Our copy of the writing end must go, or the read would never see the end of the file.
    close(fds[1]);
    // The compositor answers the sync once it has sent every selection it made before it took
    // up the read: the offer read is still the newest unless one of those came.
    bool synced = false;
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &SyncedListener, &synced);
    wl_display_flush(display_);
    const uint64_t asked = selections_;
    std::string bytes;
    bool whole = false, failed = false;
    // Both are needed: the end of the data, and the answer that shows no newer selection came
    // first.
    while (selections_ == asked && !(whole && synced)) {
        while (!whole && !failed) {
            char buffer[4096];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, static_cast<size_t>(n));
            whole = n == 0;
            failed = bytes.size() > MostBytes || (n < 0 && errno != EAGAIN && errno != EINTR);
            // The pipe is empty for now; back to serving until more comes.
            if (n < 0 && errno == EAGAIN)
                break;
        }
        const uint64_t now = MonotonicNs();
        if (failed || now >= until || (whole && synced))
            break;
        // Served until the owner writes more or the compositor answers.
        if (!serve(whole ? -1 : fds[0], until - now)) {
            failed = true;
            break;
        }
    }
    close(fds[0]);
    // An unanswered callback would later write to `synced`, which is gone after the return.
    if (!synced)
        wl_callback_destroy(sync);
    // Tells Text to try the successor, but only with time left; a failed read is not repeated.
    replaced = !failed && selections_ != asked && MonotonicNs() < until;
    if (failed || replaced || !whole || !synced)
        return std::nullopt;
    return latin1 ? AnsiFromLatin1(bytes) : AnsiFromUtf8(bytes);
}

} // namespace win16::wayland
