#include "platform/SoundServerCheck.h"

#include <QDeadlineTimer>

#ifdef TARN_HAVE_LIBPULSE
#include <pulse/context.h>
#include <pulse/mainloop.h>
#endif

namespace tarn::platform {

#ifdef TARN_HAVE_LIBPULSE

struct SoundServerCheck::Question {
    pa_mainloop *loop = nullptr;
    pa_context *context = nullptr;

    ~Question()
    {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    bool ask()
    {
        loop = pa_mainloop_new();
        if (loop)
            context = pa_context_new(pa_mainloop_get_api(loop), "TarnClient sound server check");
        // The server the media framework connects to, found the same way.
        return context && pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0;
    }
};

SoundServerCheck::SoundServerCheck() = default;
SoundServerCheck::~SoundServerCheck() = default;

SoundServerCheck::Answer SoundServerCheck::await(int waitMs)
{
    if (!m_question) {
        auto question = std::make_unique<Question>();
        if (!question->ask())
            return Answer::NoAnswer;
        m_question = std::move(question);
    }
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        switch (pa_context_get_state(m_question->context)) {
        case PA_CONTEXT_READY:
            m_question.reset();
            return Answer::Answers;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            m_question.reset();
            return Answer::NoAnswer;
        default:
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return Answer::Waiting;
        pa_mainloop *loop = m_question->loop;
        if (pa_mainloop_prepare(loop, int(left * 1000)) < 0 || pa_mainloop_poll(loop) < 0
            || pa_mainloop_dispatch(loop) < 0) {
            m_question.reset();
            return Answer::NoAnswer;
        }
    }
}

#else

struct SoundServerCheck::Question {};

SoundServerCheck::SoundServerCheck() = default;
SoundServerCheck::~SoundServerCheck() = default;

SoundServerCheck::Answer SoundServerCheck::await(int)
{
    return Answer::NoAnswer;
}

#endif

} // namespace tarn::platform
