// The help file the program installs: a topic for every control of the two dialogs that answer
// F1, each topic reached from the contents through links, and every link leading somewhere.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Topic {
    std::string title;
    std::vector<unsigned long> links;
};

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A link line is "> NUMBER TEXT". (No <regex>: GCC 12 warns inside it under the sanitizers.)
bool LinkTarget(const std::string& line, unsigned long* to) {
    if (line.rfind("> ", 0) != 0)
        return false;
    size_t digits = 2;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits == 2 || digits + 1 >= line.size() || line[digits] != ' ')
        return false;
    *to = std::stoul(line.substr(2, digits - 2));
    return true;
}

// The control's text without mnemonic marks, colons, "..." and outer blanks.
std::string Bare(const std::string& text) {
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "...") == 0) {
            i += 2;
            continue;
        }
        if (text[i] != '&' && text[i] != ':')
            t += text[i];
    }
    size_t first = t.find_first_not_of(" \t");
    size_t last = t.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
}

// The topics by context number, read as the help window reads them.
std::map<unsigned long, Topic> Topics() {
    std::map<unsigned long, Topic> topics;
    std::istringstream in(Read(std::string(ZOVA_SOURCE_DIR) + "/resources/control.hlp"));
    std::string line;
    Topic* current = nullptr;
    bool titled = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == ';')
            continue;
        if (!line.empty() && line[0] == '[') {
            current = &topics[std::stoul(line.substr(1))];
            titled = false;
        } else if (current != nullptr && !titled && !line.empty()) {
            current->title = line;
            titled = true;
        } else if (current != nullptr) {
            unsigned long to = 0;
            if (LinkTarget(line, &to))
                current->links.push_back(to);
        }
    }
    return topics;
}

// The texts of the controls of dialog `id` in the resource script, without their mnemonic
// marks, colons, dots and outer blanks.
std::vector<std::string> ControlTexts(const std::string& id) {
    std::string script = Read(std::string(ZOVA_SOURCE_DIR) + "/resources/zova.rc");
    size_t from = script.find("\n" + id + " DIALOG");
    size_t to = script.find("\nEND", from);
    std::vector<std::string> texts;
    if (from == std::string::npos || to == std::string::npos)
        return texts;
    std::string body = script.substr(from, to - from);
    for (size_t at = body.find("CONTROL"); at != std::string::npos;
         at = body.find("CONTROL", at + 7)) {
        size_t open = body.find_first_not_of(" \t", at + 7);
        if (open == std::string::npos || body[open] != '"')
            continue;
        size_t close = body.find('"', open + 1);
        if (close == std::string::npos)
            break;
        std::string t = Bare(body.substr(open + 1, close - open - 1));
        if (!t.empty())
            texts.push_back(t);
    }
    return texts;
}

TEST(HelpFile, EveryControlOfBothDialogsHasATopic) {
    std::map<unsigned long, Topic> topics = Topics();
    for (const char* dialog : {"2003", "2000"}) {
        std::vector<std::string> controls = ControlTexts(dialog);
        ASSERT_GE(controls.size(), 6u) << "dialog " << dialog << " not found in zova.rc";
        for (const std::string& control : controls) {
            // The configuration dialog's note is the way to help itself.
            if (control.rfind("For help with passwords", 0) == 0)
                continue;
            bool named = false;
            for (const auto& [context, topic] : topics)
                named = named || topic.title.find(control) != std::string::npos;
            EXPECT_TRUE(named) << "no topic names \"" << control << "\" of dialog " << dialog;
        }
    }
}

TEST(HelpFile, EveryTopicIsReachedFromTheContentsAndLeadsBackToThem) {
    std::map<unsigned long, Topic> topics = Topics();
    ASSERT_TRUE(topics.count(1)) << "no contents topic";
    ASSERT_TRUE(topics.count(9000)) << "no password topic, the change-password dialog's";
    EXPECT_EQ(topics[1].title, "Contents");
    std::set<unsigned long> reached{1};
    std::vector<unsigned long> next{1};
    while (!next.empty()) {
        unsigned long at = next.back();
        next.pop_back();
        for (unsigned long to : topics[at].links) {
            EXPECT_TRUE(topics.count(to)) << "topic " << at << " links to a missing " << to;
            if (topics.count(to) && reached.insert(to).second)
                next.push_back(to);
        }
    }
    for (const auto& [context, topic] : topics) {
        EXPECT_TRUE(reached.count(context)) << topic.title << " is reached from no link";
        EXPECT_FALSE(topic.title.empty()) << context;
        if (context != 1) {
            bool back = false;
            for (unsigned long to : topic.links)
                back = back || to == 1;
            EXPECT_TRUE(back) << topic.title << " has no link to the contents";
        }
    }
    // The password topic leads on to the controls it speaks of.
    EXPECT_GE(topics[9000].links.size(), 3u);
}

} // namespace
