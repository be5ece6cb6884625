// Decoding layer, files and network streams: FFmpeg demuxes, decodes and resamples.
#include "platform/decoding/BassChannel.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

/// Which codecs an open accepts, so that the plain and FLAC attempts split
/// the formats between them.
enum class Accept { AllButFlac, FlacOnly };

// A network read that gets no byte for this long ends the stream.
constexpr const char* networkIoTimeoutUs = "5000000";
// Decoded audio a network stream keeps ahead of its reader, and how much
// must be there before an open returns.
constexpr double readAheadSeconds = 4.0;
constexpr double prebufferSeconds = 0.25;
// Packets without a decoded frame after which an open gives up.
constexpr int maxPacketsBeforeAudio = 4096;
/// Rates audio really comes at. Resampling from far outside them takes seconds per
/// frame, or turns each frame into gigabytes: such a header is not audio.
constexpr int minRate = 1000;
constexpr int maxRate = 768000;

// Stops FFmpeg's blocking calls: on request, or once a deadline has passed.
struct Interrupt {
    std::atomic<bool> abort{false};
    std::atomic<int64_t> deadline{0}; // steady clock ticks, 0 for none

    static int callback(void* opaque)
    {
        auto* self = static_cast<Interrupt*>(opaque);
        if (self->abort.load())
            return 1;
        const int64_t d = self->deadline.load();
        return d != 0 && Clock::now().time_since_epoch().count() > d;
    }
};

int64_t deadlineAfter(std::chrono::milliseconds ms)
{
    return (Clock::now() + ms).time_since_epoch().count();
}

void defaultLayout(AVChannelLayout& layout)
{
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.order == AV_CHANNEL_ORDER_CUSTOM) {
        const int n = layout.nb_channels;
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, n);
    }
}

// Reads a file through a descriptor kept open, at an offset of its own: every
// open of a stream's file reads the file first opened, whatever its name has
// held since.
class DescriptorInput
{
public:
    explicit DescriptorInput(int fd) : fd(fd) {}
    ~DescriptorInput()
    {
        if (context) {
            av_freep(&context->buffer);
            avio_context_free(&context);
        }
    }
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    /// FFmpeg's reader over the whole file, from its start; null when out of
    /// memory. Owned by this object, which must outlive its user.
    AVIOContext* open()
    {
        constexpr int bufferBytes = 32768;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferBytes));
        if (!buffer)
            return nullptr;
        context = avio_alloc_context(buffer, bufferBytes, 0, this, &DescriptorInput::read, nullptr,
                                     &DescriptorInput::seek);
        if (!context)
            av_free(buffer);
        return context;
    }

private:
    const int fd;
    int64_t offset = 0;
    AVIOContext* context = nullptr;

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* self = static_cast<DescriptorInput*>(opaque);
        for (;;) {
            const ssize_t n = ::pread(self->fd, buffer, std::size_t(size), off_t(self->offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return AVERROR(errno);
            if (n == 0)
                return AVERROR_EOF;
            self->offset += n;
            return int(n);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<DescriptorInput*>(opaque);
        whence &= ~AVSEEK_FORCE;
        int64_t base = 0;
        if (whence == AVSEEK_SIZE || whence == SEEK_END) {
            struct stat st;
            if (::fstat(self->fd, &st) != 0)
                return AVERROR(errno);
            if (whence == AVSEEK_SIZE)
                return int64_t(st.st_size);
            base = int64_t(st.st_size);
        } else if (whence == SEEK_CUR) {
            base = self->offset;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        if (offset < -base || offset > INT64_MAX - base)
            return AVERROR(EINVAL);
        self->offset = base + offset;
        return self->offset;
    }
};

// Demuxes and decodes one audio stream into interleaved floats at the rate
// and channel count of its first decoded frame.
class Source
{
public:
    ~Source()
    {
        swr_free(&convert);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&convertInLayout);
    }

    int rate = 0;
    int chans = 0;

    /// Opens name (a URL FFmpeg understands) limited to the protocols of
    /// whitelist, and decodes up to the first frame. Returns a layer code.
    /// With a descriptor (fd >= 0) the data comes from it, and name only
    /// helps to tell the format.
    int open(const std::string& name, const char* whitelist, bool network, Accept accept,
             Interrupt* interrupt, int fd = -1)
    {
        format = avformat_alloc_context();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!format || !packet || !frame)
            return BASS_ERROR_MEM;
        if (fd >= 0) {
            input = std::make_unique<DescriptorInput>(fd);
            format->pb = input->open();
            if (!format->pb)
                return BASS_ERROR_MEM;
        }
        format->interrupt_callback.callback = &Interrupt::callback;
        format->interrupt_callback.opaque = interrupt;
        this->interrupt = interrupt;

        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", whitelist, 0);
        if (network) {
            av_dict_set(&options, "timeout", networkIoTimeoutUs, 0);
            av_dict_set(&options, "rw_timeout", networkIoTimeoutUs, 0);
        }
        int r = avformat_open_input(&format, name.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (r < 0) {
            format = nullptr; // freed by avformat_open_input
            return openError(r, network);
        }
        const bool flacContainer = std::strcmp(format->iformat->name, "flac") == 0;
        if (flacContainer && accept == Accept::AllButFlac)
            return BASS_ERROR_FILEFORM;

        r = avformat_find_stream_info(format, nullptr);
        if (r < 0)
            return openError(r, network);
        const AVCodec* decoder = nullptr;
        r = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (r == AVERROR_DECODER_NOT_FOUND)
            return BASS_ERROR_CODEC;
        if (r < 0 || !decoder)
            return BASS_ERROR_FILEFORM;
        streamIndex = r;
        const bool flac = decoder->id == AV_CODEC_ID_FLAC;
        if (flac != (accept == Accept::FlacOnly))
            return BASS_ERROR_FILEFORM;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        AVStream* stream = format->streams[streamIndex];
        codec = avcodec_alloc_context3(decoder);
        if (!codec)
            return BASS_ERROR_MEM;
        if (avcodec_parameters_to_context(codec, stream->codecpar) < 0)
            return BASS_ERROR_FILEFORM;
        codec->pkt_timebase = stream->time_base;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return BASS_ERROR_CODEC;

        // The first frame fixes the rate and channel count, and proves the
        // file holds audio at all.
        r = receive(maxPacketsBeforeAudio);
        if (r != 0)
            return interrupted() ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEFORM;
        rate = frame->sample_rate;
        chans = frame->ch_layout.nb_channels;
        if (rate < minRate || rate > maxRate || chans <= 0 || chans > 64)
            return BASS_ERROR_FILEFORM;
        av_channel_layout_copy(&layout, &frame->ch_layout);
        defaultLayout(layout);
        held = true;
        return BASS_OK;
    }

    /// Appends the next decoded frame to out; false at the end of the stream.
    bool decode(std::vector<float>& out)
    {
        for (;;) {
            if (!held && receive(-1) != 0)
                return false;
            held = false;
            const bool ok = append(out);
            av_frame_unref(frame);
            if (ok)
                return true;
        }
    }

    /// Back to the start of the stream; false when it cannot seek.
    bool seekStart()
    {
        held = false;
        av_frame_unref(frame);
        int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
        if (av_seek_frame(format, -1, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format, streamIndex, 0, AVSEEK_FLAG_BYTE | AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(codec);
        flushing = false;
        finished = false;
        if (convert)
            swr_init(convert);
        return true;
    }

private:
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* convert = nullptr;
    AVChannelLayout layout{};
    AVChannelLayout convertInLayout{};
    int convertInRate = 0;
    int convertInFormat = -1;
    Interrupt* interrupt = nullptr;
    // The reader over a descriptor; freed after format, which uses it.
    std::unique_ptr<DescriptorInput> input;
    int streamIndex = -1;
    bool held = false;     // frame holds a decoded frame not yet appended
    bool flushing = false; // the demuxer ended; the decoder is being drained
    bool finished = false; // the decoder gave its last frame

    bool interrupted() const { return interrupt && Interrupt::callback(interrupt); }

    static int openError(int r, bool network)
    {
        if (r == AVERROR_EXIT || r == AVERROR(ETIMEDOUT))
            return BASS_ERROR_TIMEOUT;
        if (r == AVERROR(ENOMEM))
            return BASS_ERROR_MEM;
        if (r == AVERROR_INVALIDDATA || r == AVERROR_EOF)
            return BASS_ERROR_FILEFORM;
        if (r == AVERROR_HTTP_BAD_REQUEST || r == AVERROR_HTTP_UNAUTHORIZED ||
            r == AVERROR_HTTP_FORBIDDEN || r == AVERROR_HTTP_NOT_FOUND ||
            r == AVERROR_HTTP_OTHER_4XX || r == AVERROR_HTTP_SERVER_ERROR || r == AVERROR(ENOENT) ||
            r == AVERROR(EACCES) || r == AVERROR(EISDIR))
            return BASS_ERROR_FILEOPEN;
        return network ? BASS_ERROR_NONET : BASS_ERROR_FILEFORM;
    }

    // Decodes into frame. 0 for a frame, else the end (or, with a limit,
    // that many packets went by without one). Corrupt packets are skipped.
    int receive(int packetLimit)
    {
        int packets = 0;
        while (!finished) {
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0)
                return 0;
            if (r == AVERROR_EOF) {
                finished = true;
                break;
            }
            if (r != AVERROR(EAGAIN))
                continue; // a frame that failed to decode
            if (flushing) {
                finished = true; // a decoder that neither drains nor ends
                break;
            }
            if (packetLimit >= 0 && packets++ >= packetLimit)
                return AVERROR_INVALIDDATA;
            r = av_read_frame(format, packet);
            if (r < 0) {
                // The end, a read error or a timeout: drain what is decoded.
                avcodec_send_packet(codec, nullptr);
                flushing = true;
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(codec, packet); // errors: the packet is skipped
            av_packet_unref(packet);
        }
        return AVERROR_EOF;
    }

    // Converts frame to interleaved floats at the first frame's rate and
    // channels, appended to out. False when the frame cannot be converted.
    bool append(std::vector<float>& out)
    {
        if (frame->nb_samples <= 0)
            return false;
        AVChannelLayout in{};
        if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            return false;
        defaultLayout(in);
        if (!convert || convertInRate != frame->sample_rate || convertInFormat != frame->format ||
            av_channel_layout_compare(&convertInLayout, &in) != 0) {
            swr_free(&convert);
            if (frame->sample_rate < minRate || frame->sample_rate > maxRate ||
                swr_alloc_set_opts2(&convert, &layout, AV_SAMPLE_FMT_FLT, rate, &in,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(convert) < 0) {
                swr_free(&convert);
                av_channel_layout_uninit(&in);
                return false;
            }
            av_channel_layout_uninit(&convertInLayout);
            av_channel_layout_copy(&convertInLayout, &in);
            convertInRate = frame->sample_rate;
            convertInFormat = frame->format;
        }
        av_channel_layout_uninit(&in);
        const int room = swr_get_out_samples(convert, frame->nb_samples);
        if (room <= 0)
            return false;
        const std::size_t start = out.size();
        out.resize(start + std::size_t(room) * chans);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + start);
        const int n =
            swr_convert(convert, &dst, room, const_cast<const uint8_t**>(frame->extended_data),
                        frame->nb_samples);
        out.resize(start + std::size_t(std::max(n, 0)) * chans);
        return n > 0;
    }
};

// PCM codecs whose decoder turns every whole frame of a packet into one
// frame and nothing else.
bool plainPcm(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
        return true;
    default:
        return false;
    }
}

// The frames of one FLAC frame as the decoder will give them, read from its
// header; -1 when the header leaves any doubt: a damaged frame (its CRC-16
// fails, and the decoder would drop it), or a rate or channel count other
// than the stream's, which the layer would convert.
int64_t flacFrameLength(const AVPacket& packet, int rate, int chans)
{
    static const int rates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                  22050, 24000, 32000,  44100,  48000, 96000};
    if (packet.size < 6 || packet.duration <= 0 || packet.data[0] != 0xFF ||
        (packet.data[1] & 0xFE) != 0xF8)
        return -1;
    if (av_crc(av_crc_get_table(AV_CRC_16_ANSI), 0, packet.data, std::size_t(packet.size)) != 0)
        return -1;
    const int rateCode = packet.data[2] & 0x0F;
    if (rateCode >= 12 || (rateCode != 0 && rates[rateCode] != rate))
        return -1;
    const int assignment = packet.data[3] >> 4;
    const int frameChans = assignment < 8 ? assignment + 1 : assignment <= 10 ? 2 : -1;
    if (frameChans != chans)
        return -1;
    return packet.duration;
}

// Frames a local file (read through fd, named name) delivers at its own
// rate, found from its packets without decoding them where that is exact
// (plain PCM, intact FLAC); -1 otherwise. The stream is chosen as
// Source::open chooses it.
int64_t countFramesWithoutDecoding(int fd, const std::string& name, int rate, int chans)
{
    DescriptorInput input(fd);
    AVFormatContext* format = avformat_alloc_context();
    AVPacket* packet = av_packet_alloc();
    int64_t frames = -1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (format)
        format->pb = input.open();
    if (format && format->pb && packet &&
        avformat_open_input(&format, name.c_str(), nullptr, &options) >= 0) {
        const int index = avformat_find_stream_info(format, nullptr) >= 0
                              ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                              : -1;
        const AVCodecParameters* par = index >= 0 ? format->streams[index]->codecpar : nullptr;
        const bool pcm = par && plainPcm(par->codec_id);
        const bool flac = par && par->codec_id == AV_CODEC_ID_FLAC;
        const int bytesPerFrame =
            pcm ? av_get_bits_per_sample(par->codec_id) / 8 * par->ch_layout.nb_channels : 0;
        if (par && (pcm || flac) && par->sample_rate == rate &&
            par->ch_layout.nb_channels == chans && (!pcm || bytesPerFrame > 0)) {
            for (unsigned i = 0; i < format->nb_streams; ++i)
                if (int(i) != index)
                    format->streams[i]->discard = AVDISCARD_ALL;
            frames = 0;
            while (frames >= 0 && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index) {
                    if (pcm) {
                        frames += packet->size / bytesPerFrame;
                    } else {
                        const int64_t n = flacFrameLength(*packet, rate, chans);
                        frames = n < 0 ? -1 : frames + n;
                    }
                }
                av_packet_unref(packet);
            }
        }
        avformat_close_input(&format);
    }
    av_dict_free(&options);
    av_packet_free(&packet);
    avformat_free_context(format);
    return frames;
}

// A decoding channel fed with source-rate floats, resampled on the way out
// when an output rate is set.
class StreamChannel : public bass::Channel
{
public:
    StreamChannel() : Channel(false) {}
    ~StreamChannel() override { swr_free(&resampler); }

    DWORD getData(void* buffer, DWORD length) override
    {
        if (endDelivered) {
            bass::setError(BASS_ERROR_ENDED);
            return DWORD(-1);
        }
        const std::size_t want = length / frameBytes();
        const bool floats = (info.flags & BASS_SAMPLE_FLOAT) != 0;
        float* out = static_cast<float*>(buffer);
        if (!floats) {
            scratch.resize(want * info.chans);
            out = scratch.data();
        }
        const auto wait =
            std::chrono::microseconds(std::int64_t(250000.0 * double(want) / double(outputRate())));
        waitUntil = Clock::now() + wait;
        const std::size_t got = resampler ? fillResampled(out, want) : fillPlain(out, want);
        if (got == 0 && sourceEnded && pendingFrames() == 0) {
            endDelivered = true;
            bass::setError(BASS_ERROR_ENDED);
            return DWORD(-1);
        }
        if (!floats) {
            auto* samples = static_cast<std::int16_t*>(buffer);
            for (std::size_t i = 0; i < got * info.chans; ++i) {
                const float x = std::clamp(scratch[i] * 32768.0f, -32768.0f, 32767.0f);
                samples[i] = std::int16_t(x);
            }
        }
        bass::setError(BASS_OK);
        return DWORD(got * frameBytes());
    }

    bool rewind() override
    {
        const int code = restart();
        if (code != BASS_OK && code != BASS_ERROR_CHANGED) {
            bass::setError(code);
            return false;
        }
        pending.clear();
        pendingStart = 0;
        sourceEnded = false;
        endDelivered = false;
        resamplerDrained = false;
        if (resampler)
            swr_init(resampler);
        if (code == BASS_ERROR_CHANGED) {
            bass::setError(code);
            return false;
        }
        return true;
    }

    bool setAttribute(DWORD attrib, float value) override
    {
        if (attrib != BASS_ATTRIB_OUTPUT_FREQ) {
            bass::setError(BASS_ERROR_ILLTYPE);
            return false;
        }
        const int target = value <= 0.0f ? 0 : int(value + 0.5f);
        if (target != 0 && (target < minRate || target > maxRate)) {
            bass::setError(BASS_ERROR_ILLPARAM);
            return false;
        }
        swr_free(&resampler);
        resamplerDrained = false;
        if (target == 0 || target == int(info.freq))
            return true;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, int(info.chans));
        int r = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, target, &layout,
                                    AV_SAMPLE_FMT_FLT, int(info.freq), 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (r < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            bass::setError(BASS_ERROR_MEM);
            return false;
        }
        outRate = target;
        return true;
    }

protected:
    /// Delivered at a rate other than the source's.
    bool resampled() const { return resampler != nullptr; }

    // Source-rate frames not yet delivered: pending[pendingStart...].
    std::vector<float> pending;
    std::size_t pendingStart = 0;
    bool sourceEnded = false;
    Clock::time_point waitUntil;

    /// Adds source frames to pending. Returns false when none came: then
    /// sourceEnded tells whether more may come later.
    virtual bool refill() = 0;
    /// Moves the source back to its start: BASS_OK; BASS_ERROR_CHANGED when
    /// the data from there differs from what it gave before; another code
    /// when it could not.
    virtual int restart() = 0;

    std::size_t pendingFrames() const { return (pending.size() - pendingStart) / info.chans; }

    void consume(std::size_t frames)
    {
        pendingStart += frames * info.chans;
        if (pendingStart == pending.size()) {
            pending.clear();
            pendingStart = 0;
        }
    }

    // Makes room before a refill appends, without moving data on every call.
    void compact()
    {
        if (pendingStart > 0) {
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingStart));
            pendingStart = 0;
        }
    }

private:
    SwrContext* resampler = nullptr;
    int outRate = 0;
    bool resamplerDrained = false;
    bool endDelivered = false;
    std::vector<float> scratch;

    int outputRate() const { return resampler ? outRate : int(info.freq); }

    std::size_t fillPlain(float* out, std::size_t want)
    {
        std::size_t got = 0;
        while (got < want) {
            if (pendingFrames() == 0) {
                compact();
                if (!refill())
                    break;
                continue;
            }
            const std::size_t n = std::min(want - got, pendingFrames());
            std::memcpy(out + got * info.chans, pending.data() + pendingStart,
                        n * info.chans * sizeof(float));
            consume(n);
            got += n;
        }
        return got;
    }

    std::size_t fillResampled(float* out, std::size_t want)
    {
        std::size_t got = 0;
        while (got < want) {
            uint8_t* dst = reinterpret_cast<uint8_t*>(out + got * info.chans);
            const int room = int(want - got);
            if (pendingFrames() == 0) {
                compact();
                if (refill())
                    continue;
                if (!sourceEnded || resamplerDrained)
                    break;
                // The source has ended: let the resampler give its tail.
                const int n = swr_convert(resampler, &dst, room, nullptr, 0);
                if (n <= 0) {
                    resamplerDrained = true;
                    break;
                }
                got += std::size_t(n);
                continue;
            }
            // Feed about what the room needs, so little waits inside swr.
            const std::size_t need =
                std::size_t(double(room) * double(info.freq) / double(outRate)) + 1;
            const std::size_t feed = std::min(pendingFrames(), need);
            const uint8_t* src = reinterpret_cast<const uint8_t*>(pending.data() + pendingStart);
            const int n = swr_convert(resampler, &dst, room, &src, int(feed));
            consume(feed);
            if (n < 0)
                break;
            got += std::size_t(n);
        }
        return got;
    }
};

// A local file, decoded on the caller's thread. The file is opened once; every
// later read of it, by the source or for its length, goes through that
// descriptor and never through the name, which may hold another file by then
// or a pipe that would block.
class FileStream : public StreamChannel
{
public:
    /// Takes over fd, the file opened as name ("file:" and the path).
    FileStream(int fd, std::string name, Accept accept)
        : fd(fd), name(std::move(name)), accept(accept), source(std::make_unique<Source>())
    {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            openedSize = int64_t(st.st_size);
            openedTime = st.st_mtim;
        }
    }
    ~FileStream() override
    {
        source.reset();
        ::close(fd);
    }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    /// Opens the file; a layer code.
    int open() { return source->open(name, "file", false, accept, &interrupt, fd); }

    bool exactLength(QWORD& bytes) override
    {
        const int64_t frames =
            resampled() ? -1
                        : countFramesWithoutDecoding(fd, name, int(info.freq), int(info.chans));
        if (frames < 0) {
            bass::setError(BASS_ERROR_NOTAVAIL);
            return false;
        }
        bytes = QWORD(frames) * frameBytes();
        return true;
    }
    const Source& current() const { return *source; }

    bool refill() override
    {
        if (sourceEnded)
            return false;
        if (!source || !source->decode(pending)) {
            sourceEnded = true;
            return false;
        }
        return true;
    }

    /// Opens the file anew: unlike a seek, which lossy codecs make inexact
    /// (priming samples, decoder state), this gives the very first samples
    /// again. A file changed in place since it was opened plays from its
    /// new start, or not at all when it no longer holds audio of the same
    /// rate and channels.
    int restart() override
    {
        const bool changed = !unchangedSinceOpen();
        auto fresh = std::make_unique<Source>();
        if (fresh->open(name, "file", false, accept, &interrupt, fd) == BASS_OK &&
            DWORD(fresh->rate) == info.freq && DWORD(fresh->chans) == info.chans)
            source = std::move(fresh);
        else if (changed)
            source.reset();
        else if (!source || !source->seekStart())
            return BASS_ERROR_NOTAVAIL;
        return changed ? BASS_ERROR_CHANGED : BASS_OK;
    }

private:
    const int fd;
    const std::string name;
    const Accept accept;
    Interrupt interrupt;
    std::unique_ptr<Source> source; // null once a changed file could not be opened again
    int64_t openedSize = -1;
    timespec openedTime{};

    // Size and modification time as at the first open: a write in place changes one of them.
    bool unchangedSinceOpen() const
    {
        struct stat st;
        return ::fstat(fd, &st) == 0 && int64_t(st.st_size) == openedSize &&
               st.st_mtim.tv_sec == openedTime.tv_sec && st.st_mtim.tv_nsec == openedTime.tv_nsec;
    }
};

// What a network stream's reader thread and the channel share.
struct NetShared {
    Interrupt interrupt;
    Source source;
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false; // the open finished (see openCode)
    int openCode = BASS_OK;
    bool ended = false;      // the source has delivered its last frame
    bool stopped = false;    // the thread has returned
    std::vector<float> ring; // decoded frames waiting for the channel
    std::size_t limit = 0;   // floats the ring may hold before the reader waits
};

void readAhead(std::shared_ptr<NetShared> net, std::string url, Accept accept)
{
    try {
        const int code = net->source.open(url, "http,https,tcp,tls", true, accept, &net->interrupt);
        {
            std::lock_guard<std::mutex> lock(net->mutex);
            net->opened = true;
            net->openCode = code;
            if (code == BASS_OK)
                net->limit = std::size_t(readAheadSeconds * net->source.rate) *
                             std::size_t(net->source.chans);
        }
        net->changed.notify_all();
        net->interrupt.deadline = 0;
        std::vector<float> chunk;
        while (code == BASS_OK && !net->interrupt.abort) {
            chunk.clear();
            const bool more = net->source.decode(chunk);
            std::unique_lock<std::mutex> lock(net->mutex);
            net->ring.insert(net->ring.end(), chunk.begin(), chunk.end());
            if (!more)
                break;
            net->changed.notify_all();
            net->changed.wait(
                lock, [&] { return net->interrupt.abort || net->ring.size() < net->limit; });
        }
    } catch (...) {
        // Out of memory: the stream ends here.
    }
    {
        std::lock_guard<std::mutex> lock(net->mutex);
        net->ended = true;
        net->stopped = true;
        if (!net->opened) {
            net->opened = true;
            net->openCode = BASS_ERROR_MEM;
        }
    }
    net->changed.notify_all();
}

// A URL read ahead on a thread of the layer.
class NetStream : public StreamChannel
{
public:
    NetStream(std::shared_ptr<NetShared> net, std::thread reader, std::string url, Accept accept)
        : net(std::move(net)), reader(std::move(reader)), url(std::move(url)), accept(accept)
    {
    }

    ~NetStream() override { stop(net, reader); }

    /// Ends the reader: joined when it returns soon, else left to finish on
    /// its own (it owns what it uses), so freeing never waits on the network.
    static void stop(const std::shared_ptr<NetShared>& net, std::thread& reader,
                     std::chrono::milliseconds patience = std::chrono::milliseconds(1000))
    {
        net->interrupt.abort = true;
        if (!reader.joinable())
            return;
        std::unique_lock<std::mutex> lock(net->mutex);
        net->changed.notify_all();
        const bool done = net->changed.wait_for(lock, patience, [&] { return net->stopped; });
        lock.unlock();
        if (done)
            reader.join();
        else
            reader.detach();
    }

    bool refill() override
    {
        std::unique_lock<std::mutex> lock(net->mutex);
        net->changed.wait_until(lock, waitUntil, [&] { return !net->ring.empty() || net->ended; });
        // A reconnection that found another format ends the stream.
        const bool sameFormat = !net->opened || (DWORD(net->source.rate) == info.freq &&
                                                 DWORD(net->source.chans) == info.chans);
        if (net->ring.empty() || !sameFormat) {
            sourceEnded = net->ended || !sameFormat;
            return false;
        }
        pending.insert(pending.end(), net->ring.begin(), net->ring.end());
        net->ring.clear();
        lock.unlock();
        net->changed.notify_all();
        return true;
    }

    /// The start of a network stream is a new connection. It opens on a new
    /// reader while reads go on: until audio arrives they are short, and if
    /// the open fails the stream ends.
    int restart() override
    {
        stop(net, reader, std::chrono::milliseconds(0));
        auto fresh = std::make_shared<NetShared>();
        fresh->interrupt.deadline =
            deadlineAfter(std::chrono::milliseconds(BASS_NET_OPEN_TIMEOUT_MS));
        try {
            reader = std::thread(readAhead, fresh, url, accept);
        } catch (...) {
            fresh->ended = true;
            fresh->stopped = true;
        }
        net = std::move(fresh);
        return BASS_OK;
    }

private:
    std::shared_ptr<NetShared> net;
    std::thread reader;
    const std::string url;
    const Accept accept;
};

bool checkCreate(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    if (!bass::initialised()) {
        bass::setError(BASS_ERROR_INIT);
        return false;
    }
    if (!(flags & BASS_STREAM_DECODE)) {
        bass::setError(BASS_ERROR_NOTAVAIL);
        return false;
    }
    if (mem || !file || offset != 0 || length != 0) {
        bass::setError(BASS_ERROR_ILLPARAM);
        return false;
    }
    return true;
}

void describe(bass::Channel& channel, const Source& source, DWORD flags)
{
    channel.info.freq = DWORD(source.rate);
    channel.info.chans = DWORD(source.chans);
    channel.info.flags = flags;
}

HSTREAM createFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags,
                   Accept accept)
{
    if (!checkCreate(mem, file, offset, length, flags))
        return 0;
    const char* path = static_cast<const char*>(file);
    int fd = -1;
    if (int code = bass::openRegularFile(path, fd)) {
        bass::setError(code);
        return 0;
    }
    try {
        av_log_set_level(AV_LOG_QUIET);
        // "file:" keeps a name like "concat:x" or "pipe:0" a plain file name.
        std::shared_ptr<FileStream> stream;
        try {
            stream = std::make_shared<FileStream>(fd, std::string("file:") + path, accept);
        } catch (...) {
            ::close(fd);
            throw;
        }
        const int code = stream->open();
        if (code != BASS_OK) {
            bass::setError(code);
            return 0;
        }
        describe(*stream, stream->current(), flags);
        return bass::addChannel(std::move(stream));
    } catch (...) {
        bass::setError(BASS_ERROR_MEM);
    }
    return 0;
}

// A URL whose plain attempt just failed on the network (not on its format)
// fails its FLAC attempt at once, so the two never wait out the bound twice.
struct NetFailure {
    int code;
    Clock::time_point when;
};
std::mutex netFailuresMutex;
std::map<std::string, NetFailure> netFailures;

bool isHttpUrl(const char* url)
{
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

HSTREAM createUrl(const char* url, DWORD offset, DWORD flags, Accept accept)
{
    if (!checkCreate(FALSE, url, offset, 0, flags))
        return 0;
    if (!isHttpUrl(url)) {
        bass::setError(BASS_ERROR_FILEOPEN);
        return 0;
    }
    const auto started = Clock::now();
    const std::string name(url);
    if (accept == Accept::FlacOnly) {
        std::lock_guard<std::mutex> lock(netFailuresMutex);
        auto it = netFailures.find(name);
        if (it != netFailures.end()) {
            const NetFailure failure = it->second;
            netFailures.erase(it);
            if (started - failure.when < std::chrono::seconds(10)) {
                bass::setError(failure.code);
                return 0;
            }
        }
    }
    try {
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
        auto net = std::make_shared<NetShared>();
        const auto bound = std::chrono::milliseconds(BASS_NET_OPEN_TIMEOUT_MS);
        net->interrupt.deadline = deadlineAfter(bound);
        std::thread reader(readAhead, net, name, accept);

        // Wait for the open and a little audio; the reader's own deadline
        // stops it, and a grace period covers name look-ups it can't stop.
        std::unique_lock<std::mutex> lock(net->mutex);
        const bool opened = net->changed.wait_until(
            lock, started + bound + std::chrono::milliseconds(500), [&] { return net->opened; });
        int code = opened ? net->openCode : BASS_ERROR_TIMEOUT;
        if (code == BASS_OK) {
            const std::size_t want =
                std::size_t(prebufferSeconds * net->source.rate) * std::size_t(net->source.chans);
            net->changed.wait_until(lock, started + bound,
                                    [&] { return net->ring.size() >= want || net->ended; });
        }
        lock.unlock();
        if (code != BASS_OK) {
            NetStream::stop(net, reader);
            if (accept == Accept::AllButFlac && code != BASS_ERROR_FILEFORM &&
                code != BASS_ERROR_CODEC) {
                std::lock_guard<std::mutex> failures(netFailuresMutex);
                netFailures[name] = {code, Clock::now()};
            }
            bass::setError(code);
            return 0;
        }
        auto stream = std::make_shared<NetStream>(net, std::move(reader), name, accept);
        describe(*stream, net->source, flags);
        return bass::addChannel(std::move(stream));
    } catch (...) {
        bass::setError(BASS_ERROR_MEM);
    }
    return 0;
}

} // namespace

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    return createFile(mem, file, offset, length, flags, Accept::AllButFlac);
}

HSTREAM BASS_FLAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                   DWORD flags)
{
    return createFile(mem, file, offset, length, flags, Accept::FlacOnly);
}

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC*, void*)
{
    return createUrl(url, offset, flags, Accept::AllButFlac);
}

HSTREAM BASS_FLAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC*, void*)
{
    return createUrl(url, offset, flags, Accept::FlacOnly);
}
