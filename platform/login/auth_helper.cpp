// zova-auth: checks the user's own login password through PAM (service "zova") for the saver,
// which starts it before it covers the screen and talks to it over the socket on descriptor 3.
// A request is a password (two bytes of length, big-endian, then that many bytes of UTF-8); the
// answer is one byte, 'Y' when PAM accepts it, else 'N'. The helper serves requests one at a time
// until the socket closes. PAM's delay after a failure passes here, not in the saver. It runs as
// the user with no privilege of its own: Debian's pam_unix checks the password through its own
// helper.
#include <security/pam_appl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int Channel = 3;
constexpr size_t MaxPassword = 511;

// The password being checked, locked in memory so that it never reaches swap.
char Password[MaxPassword + 1];

bool ReadAll(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(Channel, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Answer(char verdict) {
    for (;;) {
        ssize_t n = write(Channel, &verdict, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Every prompt gets the password, the echoed ones too (a module may ask for it that way); what
// a module only tells goes nowhere.
int Converse(int count, const pam_message** messages, pam_response** responses, void*) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    pam_response* r = static_cast<pam_response*>(calloc(static_cast<size_t>(count), sizeof *r));
    if (r == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        int style = messages[i]->msg_style;
        if (style != PAM_PROMPT_ECHO_OFF && style != PAM_PROMPT_ECHO_ON)
            continue;
        r[i].resp = strdup(Password);
        if (r[i].resp == nullptr) {
            for (int j = 0; j < i; ++j)
                if (r[j].resp != nullptr) {
                    explicit_bzero(r[j].resp, strlen(r[j].resp));
                    free(r[j].resp);
                }
            free(r);
            return PAM_BUF_ERR;
        }
    }
    // PAM wipes the answers when it frees them.
    *responses = r;
    return PAM_SUCCESS;
}

} // namespace

int main() {
    // Neither a core file nor another process of the user's reads the password from here.
    prctl(PR_SET_DUMPABLE, 0);
    // The helper goes with the saver, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    mlock(Password, sizeof Password);
    const passwd* pw = getpwuid(getuid());
    if (pw == nullptr) {
        std::fprintf(stderr, "zova: the login check finds no user of id %u\n",
                     static_cast<unsigned>(getuid()));
        return 1;
    }
    const pam_conv conversation = {Converse, nullptr};
    pam_handle_t* pam = nullptr;
    int status = pam_start("zova", pw->pw_name, &conversation, &pam);
    if (status != PAM_SUCCESS) {
        std::fprintf(stderr, "zova: the login check cannot start PAM: %s\n",
                     pam_strerror(pam, status));
        return 1;
    }
    for (;;) {
        unsigned char length[2];
        if (!ReadAll(length, sizeof length))
            break;
        size_t n = static_cast<size_t>(length[0]) << 8 | length[1];
        if (n > MaxPassword || !ReadAll(Password, n)) {
            explicit_bzero(Password, sizeof Password);
            break;
        }
        Password[n] = 0;
        status = pam_authenticate(pam, 0);
        explicit_bzero(Password, sizeof Password);
        if (status == PAM_SUCCESS)
            pam_setcred(pam, PAM_REFRESH_CRED);
        else if (status != PAM_AUTH_ERR && status != PAM_USER_UNKNOWN && status != PAM_MAXTRIES &&
                 status != PAM_CRED_INSUFFICIENT)
            std::fprintf(stderr, "zova: the login check failed: %s\n", pam_strerror(pam, status));
        if (!Answer(status == PAM_SUCCESS ? 'Y' : 'N'))
            break;
    }
    pam_end(pam, status);
    return 0;
}
