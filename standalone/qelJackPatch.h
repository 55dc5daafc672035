// The connections of the application's JACK ports, kept while the audio devices
// dialog closes and reopens the stream (PortAudio's JACK client goes with it).
#pragma once

#include <string>
#include <vector>

struct qelJackLink {
    std::string ours;   // our port's short name ("in_0", "out_1"...)
    std::string other;  // the full name of the port at the other end
    bool input = false; // our port receives
    bool operator==(const qelJackLink& o) const { return ours == o.ours && other == o.other && input == o.input; }
};

// The connections of every port of the JACK client named client, on the default
// server; empty without a server or ports.
std::vector<qelJackLink> qelReadJackLinks(const std::string& client);
// Makes the client's ports connected exactly as links says, for the ports that exist
// on both ends (links empty: nothing is touched). False when a change failed.
bool qelRestoreJackLinks(const std::string& client, const std::vector<qelJackLink>& links);
// The name JACK gave PortAudio's client ("" when it has none).
std::string qelPortAudioJackClient();
