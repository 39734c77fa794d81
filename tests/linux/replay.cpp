/*
 * Turns a recording file into a umockdev description plus the events of its first-named node, and
 * plays that node back. SentIn and Sent give the two sides of the check: what the recording says
 * the service must send, and what the node saw it send. PlayRecording plugs the description in
 * through EmulatedKeyboards, with a Player handling every write and ioctl on the node. The Player
 * counts the reports the service sends and answers each GET_FEATURE with what the recording held
 * for that report id at the same count. It also notes every event back to EmulatedKeyboards, which
 * is where Sent reads them.
 */
#include "replay.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace orv::linux_test {

Recording ReadRecording(const std::string& path) {
    Recording recording;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // Lines starting "D" carry the umockdev description, and a bare "D" is one of its empty
        // lines; the first DEVNAME in them names the node whose events are kept.
        if (line.rfind("D ", 0) == 0 || line == "D") {
            const std::string text = line.size() > 2 ? line.substr(2) : "";
            recording.description += text + "\n";
            if (text.rfind("E: DEVNAME=", 0) == 0 && recording.node.empty())
                recording.node = text.substr(11);
            continue;
        }
        // Any other line reads as milliseconds, node, kind, then the bytes in hex to the end of
        // the line.
        std::istringstream fields(line);
        Recording::Event event;
        std::string node;
        fields >> event.ms >> node >> event.kind;
        std::string rest;
        std::getline(fields, rest);
        event.bytes = FromHex(rest);
        // Events of other nodes are dropped, and so is an event read before a DEVNAME line,
        // because the node is still empty then.
        if (node == recording.node)
            recording.events.push_back(std::move(event));
    }
    return recording;
}

Traffic SentIn(const Recording& recording) {
    Traffic traffic;
    for (const Recording::Event& event : recording.events) {
        // Both kinds are labelled "write", the one kind that Sent keeps from the node's traffic,
        // so that the two lists compare.
        if (event.kind == "write" || event.kind == "set-feature")
            traffic.push_back({"write", Trimmed(Hex(event.bytes)), event.ms});
    }
    return traffic;
}

Traffic Sent(const std::vector<NodeEvent>& events) {
    Traffic traffic;
    for (const TrafficReport& report : NodeTraffic(events, 0)) {
        if (report.kind == "write")
            traffic.push_back(report);
    }
    return traffic;
}

namespace {

// The keyboard as recorded: after the service's n-th report, it answers a
// GET_FEATURE with the last answer recorded for that report id before the
// (n+1)-th; a report id not asked since keeps its earlier answer.
class Player {
public:
    Player(EmulatedKeyboards& keyboards, const Recording& recording)
        : m_keyboards(keyboards), m_node(recording.node) {
        std::map<std::uint8_t, Bytes> answers;
        // Each sent report pushes a snapshot of the answers so far, so entry k holds what follows
        // the (k+1)-th report; a GET_FEATURE also updates the newest entry.
        for (const Recording::Event& event : recording.events) {
            if (event.kind == "write" || event.kind == "set-feature") {
                m_answers.push_back(answers);
            } else if (event.kind == "get-feature" && !event.bytes.empty()) {
                answers[event.bytes[0]] = event.bytes;
                // A GET_FEATURE before any sent report opens the first entry.
                if (m_answers.empty())
                    m_answers.emplace_back();
                m_answers.back()[event.bytes[0]] = event.bytes;
            }
        }
        // emplace never overwrites, so an entry only inherits the ids it lacks: {07} then {08}
        // becomes {07, 08}.
        for (std::size_t i = 1; i < m_answers.size(); ++i) {
            for (const auto& [id, bytes] : m_answers[i - 1])
                m_answers[i].emplace(id, bytes);
        }
        const std::string tag = "H: report_descriptor=";
        const std::size_t at = recording.description.find(tag);
        // Without a report_descriptor line the descriptor stays empty, and both descriptor ioctls
        // report zero bytes.
        if (at != std::string::npos)
            m_descriptor = FromHex(recording.description.substr(
                at + tag.size(), recording.description.find('\n', at) - at - tag.size()));
    }

    bool Answer(UMockdevIoctlClient* client, bool written) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        // `written` is a write() to the node: it is noted, counted, and completed as fully
        // written.
        if (written) {
            guint8* bytes = nullptr;
            gint length = 0;
            umockdev_ioctl_data_retrieve(arg, &bytes, &length);
            Note(NodeEvent::Write, Bytes(bytes, bytes + length));
            umockdev_ioctl_client_complete(client, length, 0);
            return true;
        }
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        const std::size_t size = _IOC_SIZE(request);
        // Only hidraw requests (type 'H') are handled; any other type fails with ENOTTY.
        if (_IOC_TYPE(request) != 'H') {
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return true;
        }
        switch (_IOC_NR(request)) {
        case _IOC_NR(HIDIOCGRDESCSIZE): {
            UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
            int length = static_cast<int>(m_descriptor.size());
            umockdev_ioctl_data_update(value, 0, reinterpret_cast<guint8*>(&length), sizeof length);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case _IOC_NR(HIDIOCGRDESC): {
            // hidraw_report_descriptor starts with a 4-byte size, so the bytes go at offset 4.
            UMockdevIoctlData* value =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
            umockdev_ioctl_data_update(value, 4, m_descriptor.data(),
                                       static_cast<gint>(m_descriptor.size()));
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        // Feature requests encode their length in the request, so they are matched by number
        // alone.
        case 0x06: // HIDIOCSFEATURE(len)
        case 0x07: // HIDIOCGFEATURE(len)
            break;
        default:
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return true;
        }
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
        guint8* bytes = nullptr;
        gint length = 0;
        umockdev_ioctl_data_retrieve(buffer, &bytes, &length);
        Bytes given(bytes, bytes + length);
        if (_IOC_NR(request) == 0x06) {
            Note(NodeEvent::SetFeature, given);
        } else if (!given.empty()) {
            // The answer takes the request's size, keeps the asked id and is zeros elsewhere. A
            // 9-byte recorded answer to a 65-byte request fills bytes 0 to 8 and leaves 9 to 64 at
            // zero.
            Bytes answer(size, 0);
            answer[0] = given[0];
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Before the first sent report, or after the last one recorded, only the id comes
                // back.
                if (m_sent > 0 && m_sent <= m_answers.size()) {
                    auto it = m_answers[m_sent - 1].find(given[0]);
                    if (it != m_answers[m_sent - 1].end())
                        std::copy_n(it->second.begin(), std::min(size, it->second.size()),
                                    answer.begin());
                }
            }
            umockdev_ioctl_data_update(buffer, 0, answer.data(), static_cast<gint>(answer.size()));
            // An answer is noted but not counted, so only the service's own reports move the
            // position.
            m_keyboards.Note({0, m_node, NodeEvent::GetFeature, answer, false});
        }
        umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
        return true;
    }

private:
    void Note(NodeEvent::Kind kind, Bytes bytes) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // m_sent is shared with Answer's GET_FEATURE lookup, hence the lock.
            ++m_sent;
        }
        m_keyboards.Note({0, m_node, kind, std::move(bytes), false});
    }

    EmulatedKeyboards& m_keyboards;
    const std::string m_node;
    Bytes m_descriptor;
    // The answers the keyboard gives after each report the service sends.
    std::vector<std::map<std::uint8_t, Bytes>> m_answers;
    std::mutex m_lock;
    std::size_t m_sent = 0;
};

} // namespace

void PlayRecording(EmulatedKeyboards& keyboards, const Recording& recording) {
    // The handler holds the shared player, which keeps it alive as long as the handler exists; the
    // node name is passed without its directory, "/dev/hidraw3" giving "hidraw3".
    auto player = std::make_shared<Player>(keyboards, recording);
    keyboards.PlugDescription(recording.description,
                              recording.node.substr(recording.node.rfind('/') + 1),
                              [player](UMockdevIoctlClient* client, bool written) {
                                  return player->Answer(client, written);
                              });
}

} // namespace orv::linux_test
