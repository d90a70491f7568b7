// The broker's own pass-through rate, the baseline of bench/e2e.py: consumes a queue, publishes each
// message with publisher confirms to an exchange and acknowledges the delivery once its publish is
// confirmed, as holdvane's direct forward does, over Debian's librabbitmq.
//
//   e2e_passthrough PORT QUEUE EXCHANGE COUNT [PREFETCH]   (login AMQP_DEFAULT_USER/PASSWORD or plorn)
//
// Prints the seconds from the first delivery to the last confirmation; ends with status 1 when fewer
// than COUNT messages came within ten seconds of silence.
#include <amqp.h>
#include <amqp_framing.h>
#include <amqp_tcp_socket.h>
#include <sys/time.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

void check(amqp_rpc_reply_t reply, const char *what)
{
    if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(std::string("librabbitmq: ") + what);
}

const char *setting(const char *name, const char *fallback)
{
    const char *value = getenv(name);
    return value ? value : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
    {
        fprintf(stderr, "usage: %s PORT QUEUE EXCHANGE COUNT [PREFETCH]\n", argv[0]);
        return 2;
    }
    const int port = atoi(argv[1]);
    const std::string queue = argv[2], exchange = argv[3];
    const uint64_t count = strtoull(argv[4], nullptr, 10);
    const uint16_t prefetch = argc > 5 ? static_cast<uint16_t>(atoi(argv[5])) : 1000;
    const amqp_channel_t consuming = 1, publishing = 2;

    try
    {
        amqp_connection_state_t connection = amqp_new_connection();
        amqp_socket_t *socket = amqp_tcp_socket_new(connection);
        if (amqp_socket_open(socket, "127.0.0.1", port) != 0) throw std::runtime_error("cannot connect");
        check(amqp_login(connection, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, setting("AMQP_DEFAULT_USER", "plorn"),
                         setting("AMQP_DEFAULT_PASSWORD", "plorn")),
              "login");
        amqp_channel_open(connection, consuming);
        check(amqp_get_rpc_reply(connection), "channel.open");
        amqp_channel_open(connection, publishing);
        check(amqp_get_rpc_reply(connection), "channel.open");
        amqp_confirm_select(connection, publishing);
        check(amqp_get_rpc_reply(connection), "confirm.select");
        amqp_basic_qos(connection, consuming, 0, prefetch, 0);
        check(amqp_get_rpc_reply(connection), "basic.qos");
        amqp_basic_consume(connection, consuming, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0,
                           amqp_empty_table);
        check(amqp_get_rpc_reply(connection), "basic.consume");

        // publish number n (from 1) forwards delivery tags[n - 1]; both count up in the same order
        std::vector<uint64_t> tags;
        tags.reserve(count);
        uint64_t confirmed = 0, nacked = 0, settledUpTo = 0;
        std::chrono::steady_clock::time_point first{}, last{};
        amqp_bytes_t target = amqp_cstring_bytes(exchange.c_str());

        while (confirmed + nacked < count)
        {
            amqp_maybe_release_buffers(connection);
            amqp_envelope_t envelope;
            struct timeval timeout = {10, 0};
            amqp_rpc_reply_t result = amqp_consume_message(connection, &envelope, &timeout, 0);
            if (result.reply_type == AMQP_RESPONSE_NORMAL)
            {
                if (tags.empty()) first = std::chrono::steady_clock::now();
                if (amqp_basic_publish(connection, publishing, target, envelope.routing_key, 0, 0,
                                       &envelope.message.properties, envelope.message.body) != 0)
                    throw std::runtime_error("basic.publish");
                tags.push_back(envelope.delivery_tag);
                amqp_destroy_envelope(&envelope);
                continue;
            }
            if (result.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION && result.library_error == AMQP_STATUS_TIMEOUT)
                break;
            if (result.reply_type != AMQP_RESPONSE_LIBRARY_EXCEPTION ||
                result.library_error != AMQP_STATUS_UNEXPECTED_STATE)
                throw std::runtime_error("consume");

            // not a delivery: a confirmation of the publishing channel
            amqp_frame_t frame;
            if (amqp_simple_wait_frame(connection, &frame) != AMQP_STATUS_OK) throw std::runtime_error("wait frame");
            if (frame.frame_type != AMQP_FRAME_METHOD || frame.channel != publishing) continue;
            uint64_t tag = 0;
            bool multiple = false, acked = frame.payload.method.id == AMQP_BASIC_ACK_METHOD;
            if (acked)
            {
                auto *ack = static_cast<amqp_basic_ack_t *>(frame.payload.method.decoded);
                tag = ack->delivery_tag;
                multiple = ack->multiple;
            }
            else if (frame.payload.method.id == AMQP_BASIC_NACK_METHOD)
            {
                auto *nack = static_cast<amqp_basic_nack_t *>(frame.payload.method.decoded);
                tag = nack->delivery_tag;
                multiple = nack->multiple;
            }
            if (tag == 0 || tag > tags.size()) continue;
            // confirmations come in publish order: a multiple one covers every publish since the last
            uint64_t settled = multiple ? tag - settledUpTo : 1;
            settledUpTo = std::max(settledUpTo, tag);
            (acked ? confirmed : nacked) += settled;
            amqp_basic_ack(connection, consuming, tags[tag - 1], multiple);
            last = std::chrono::steady_clock::now();
        }

        printf("%.6f %llu %llu\n", std::chrono::duration<double>(last - first).count(),
               static_cast<unsigned long long>(confirmed), static_cast<unsigned long long>(nacked));
        amqp_channel_close(connection, publishing, AMQP_REPLY_SUCCESS);
        amqp_channel_close(connection, consuming, AMQP_REPLY_SUCCESS);
        amqp_connection_close(connection, AMQP_REPLY_SUCCESS);
        amqp_destroy_connection(connection);
        return confirmed + nacked < count ? 1 : 0;
    }
    catch (const std::exception &error)
    {
        fprintf(stderr, "e2e_passthrough: %s\n", error.what());
        return 1;
    }
}
