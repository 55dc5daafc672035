/*
 * Reads and rewrites the connections of a named JACK client's ports through a short-lived client
 * of its own. Both public link calls open a PatchClient, find the named client's ports by a
 * pattern on the full port name and describe a connection as a qelJackLink seen from that client's
 * side. Restoring works on two such readings: the first finds what to disconnect, the second,
 * taken afterwards, shows what is still to be connected. With no server to join, reading gives an
 * empty list.
 */
#include "standalone/qelJackPatch.h"

#include "primitives/qelBase/qelLog.h"

#include <jack/jack.h>
#include <pa_jack.h>

#include <algorithm>
#include <memory>

namespace {

// A client of our own for the look: PortAudio's is not reachable. It never starts a server.
struct PatchClient {
    PatchClient()
    {
        jack_status_t status;
        client = jack_client_open("Quovane patch", JackNoStartServer, &status);
    }
    ~PatchClient()
    {
        if (client != nullptr) jack_client_close(client);
    }
    jack_client_t* client = nullptr;
};

using PortNames = std::unique_ptr<const char*, void (*)(void*)>;

// The result may be null as well as empty, because JACK gives no array when nothing matches, so
// callers test the pointer before its first entry.
PortNames portsOf(jack_client_t* client, const std::string& owner)
{
    // The client's name as a literal start of the port names.
    std::string pattern = "^";
    for (char c : owner) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    // The colon ends the client's name: owner "app" gives "^app:", which matches "app:in_0" and
    // not "app2:in_0".
    pattern += ':';
    return PortNames(jack_get_ports(client, pattern.c_str(), nullptr, 0), &jack_free);
}

std::vector<qelJackLink> linksOf(jack_client_t* client, const std::string& owner)
{
    std::vector<qelJackLink> links;
    const PortNames ports = portsOf(client, owner);
    for (const char* const* p = ports.get(); p != nullptr && *p != nullptr; ++p) {
        jack_port_t* port = jack_port_by_name(client, *p);
        if (port == nullptr) continue;
        const bool input = (jack_port_flags(port) & JackPortIsInput) != 0;
        const PortNames others(jack_port_get_all_connections(client, port), &jack_free);
        for (const char* const* o = others.get(); o != nullptr && *o != nullptr; ++o)
            links.push_back({std::string(*p).substr(owner.size() + 1), *o, input});
    }
    return links;
}

bool change(jack_client_t* client, const std::string& owner, const qelJackLink& link, bool connect)
{
    const std::string ours = owner + ":" + link.ours;
    // JACK connects from a source to a destination, so for a port of ours that receives, the other
    // end goes first.
    const char* from = link.input ? link.other.c_str() : ours.c_str();
    const char* to = link.input ? ours.c_str() : link.other.c_str();
    const int result = connect ? jack_connect(client, from, to) : jack_disconnect(client, from, to);
    if (result == 0) return true;
    QLOG(QLS_WARNING, "JACK could not %s %s and %s", connect ? "connect" : "disconnect", from, to);
    return false;
}

}  // namespace

std::vector<qelJackLink> qelReadJackLinks(const std::string& client)
{
    PatchClient patch;
    if (patch.client == nullptr || client.empty()) return {};
    return linksOf(patch.client, client);
}

bool qelRestoreJackLinks(const std::string& client, const std::vector<qelJackLink>& links)
{
    if (links.empty()) return true;
    PatchClient patch;
    if (patch.client == nullptr || client.empty()) return false;
    const auto exists = [&](const std::string& name) { return jack_port_by_name(patch.client, name.c_str()) != nullptr; };
    // In both loops change() stands left of &&, so a failure is remembered and the remaining links
    // are still tried.
    bool ok = true;
    // What the new stream connected by itself and the user had not.
    for (const qelJackLink& now : linksOf(patch.client, client))
        if (std::find(links.begin(), links.end(), now) == links.end()) ok = change(patch.client, client, now, false) && ok;
    const std::vector<qelJackLink> current = linksOf(patch.client, client);
    for (const qelJackLink& link : links) {
        // A link that already stands is skipped, since jack_connect answers an existing connection
        // with an error and ok would turn false.
        if (std::find(current.begin(), current.end(), link) != current.end()) continue;
        if (!exists(client + ":" + link.ours) || !exists(link.other)) {
            QLOG(QLS_STATUS, "JACK port %s or %s is gone: not connected again", link.ours.c_str(), link.other.c_str());
            continue;
        }
        ok = change(patch.client, client, link, true) && ok;
    }
    return ok;
}

std::string qelPortAudioJackClient()
{
    const char* name = nullptr;
    if (PaJack_GetClientName(&name) != paNoError || name == nullptr) return std::string();
    return name;
}
