#pragma once

#include <memory>

namespace tarn::platform {

// Whether the sound server that the media framework plays through answers,
// asked on a connection of the check's own that lives only until the answer.
// On Linux that server is PulseAudio (or a server speaking its protocol), and
// the framework gives up on it for good once it could not connect; the check
// tells when the server runs again. Where the framework reaches the audio
// devices itself (Windows) there is no server to ask: the check never
// answers, and the framework's own list of outputs tells alone.
//
// A question stays open across waits (a stalled server keeps it waiting):
// asking anew each time would fill a stalled server's queue of connections,
// and other programs' connects would then fail at once.
//
// Calls may wait for the server, up to the time given: use it on a thread
// that may wait (never the window's). One thread at a time.
class SoundServerCheck {
public:
    enum class Answer {
        // No answer yet: the question stays open for the next call.
        Waiting,
        Answers,
        // Refused, no answer within the client library's own time, or no
        // server to ask: the next call asks again.
        NoAnswer,
    };

    SoundServerCheck();
    ~SoundServerCheck();
    SoundServerCheck(const SoundServerCheck &) = delete;
    SoundServerCheck &operator=(const SoundServerCheck &) = delete;

    // Asks (unless a question is open), then waits up to waitMs for the answer.
    Answer await(int waitMs);

private:
    struct Question;
    std::unique_ptr<Question> m_question;
};

} // namespace tarn::platform
