#!/usr/bin/python3
"""Writes method_vectors.txt: frames encoded by python3-pika, an independent
peer, for the frame tests to compare our writer and reader against.

Run with Debian's interpreter, which sees python3-pika:
    /usr/bin/python3 amqp/tests/vectors/make_method_vectors.py > amqp/tests/vectors/method_vectors.txt

Each line is a case name and the frame's octets in hex. The arguments are the
ones the C++ test builds under the same name; keep both in step.
"""
from pika import frame, spec
from pika.spec import BasicProperties

# Tables are given with their keys in ascending order, the order in which our
# tables write them; the value types map to "S", "I", "t" and "F".
TABLE = {"alpha": "one", "beta": 7, "gamma": True, "nested": {"x": "y"}}
SERVER = {"capabilities": {"publisher_confirms": True}, "product": "broker", "version": "3.12"}

C, Ch, E, Q, B, Cf, Tx = (spec.Connection, spec.Channel, spec.Exchange, spec.Queue,
                          spec.Basic, spec.Confirm, spec.Tx)

METHODS = [
    ("connection.start", 0, C.Start(0, 9, SERVER, "PLAIN AMQPLAIN", "en_US")),
    ("connection.start-ok", 0, C.StartOk({"product": "holdvane"}, "PLAIN", "\0guest\0guest", "en_US")),
    ("connection.secure", 0, C.Secure("challenge")),
    ("connection.secure-ok", 0, C.SecureOk("answer")),
    ("connection.tune", 0, C.Tune(2047, 131072, 60)),
    ("connection.tune-ok", 0, C.TuneOk(2047, 131072, 30)),
    ("connection.open", 0, C.Open("/staging")),
    ("connection.open-ok", 0, C.OpenOk()),
    ("connection.close", 0, C.Close(320, "CONNECTION_FORCED - broker forced connection closure", 0, 0)),
    ("connection.close-ok", 0, C.CloseOk()),
    ("connection.blocked", 0, C.Blocked("low on memory")),
    ("connection.unblocked", 0, C.Unblocked()),

    ("channel.open", 1, Ch.Open()),
    ("channel.open-ok", 1, Ch.OpenOk()),
    ("channel.flow", 2, Ch.Flow(True)),
    ("channel.flow-ok", 2, Ch.FlowOk(False)),
    ("channel.close", 3, Ch.Close(404, "NOT_FOUND - no queue 'missing'", 50, 10)),
    ("channel.close-ok", 3, Ch.CloseOk()),

    ("exchange.declare", 5, E.Declare(0, "orders", "topic", True, False, True, False, True, TABLE)),
    ("exchange.declare/other-bits", 5, E.Declare(0, "orders", "fanout", False, True, False, True, False, {})),
    ("exchange.declare-ok", 5, E.DeclareOk()),
    ("exchange.delete", 5, E.Delete(0, "orders", True, False)),
    ("exchange.delete/no-wait", 5, E.Delete(0, "orders", False, True)),
    ("exchange.delete-ok", 5, E.DeleteOk()),
    ("exchange.bind", 6, E.Bind(0, "target", "origin", "key.#", True, TABLE)),
    ("exchange.bind-ok", 6, E.BindOk()),
    ("exchange.unbind", 6, E.Unbind(0, "target", "origin", "key.*", False, {})),
    ("exchange.unbind-ok", 6, E.UnbindOk()),

    ("queue.declare", 7, Q.Declare(0, "delayed", True, False, True, False, True, TABLE)),
    ("queue.declare/other-bits", 7, Q.Declare(0, "", False, True, False, True, False, {})),
    ("queue.declare-ok", 7, Q.DeclareOk("amq.gen-JzTY20BRgKO", 4000000000, 3)),
    ("queue.bind", 7, Q.Bind(0, "delayed", "orders", "eu.#", True, TABLE)),
    ("queue.bind-ok", 7, Q.BindOk()),
    ("queue.purge", 7, Q.Purge(0, "delayed", True)),
    ("queue.purge-ok", 7, Q.PurgeOk(123456)),
    ("queue.delete", 7, Q.Delete(0, "delayed", True, False, True)),
    ("queue.delete/if-empty", 7, Q.Delete(0, "delayed", False, True, False)),
    ("queue.delete-ok", 7, Q.DeleteOk(42)),
    ("queue.unbind", 7, Q.Unbind(0, "delayed", "orders", "eu.#", TABLE)),
    ("queue.unbind-ok", 7, Q.UnbindOk()),

    ("basic.qos", 9, B.Qos(0, 65535, True)),
    ("basic.qos-ok", 9, B.QosOk()),
    ("basic.consume", 9, B.Consume(0, "delayed", "ctag-1", True, False, True, False, TABLE)),
    ("basic.consume/other-bits", 9, B.Consume(0, "delayed", "", False, True, False, True, {})),
    ("basic.consume-ok", 9, B.ConsumeOk("amq.ctag-Xy1")),
    ("basic.cancel", 9, B.Cancel("amq.ctag-Xy1", True)),
    ("basic.cancel-ok", 9, B.CancelOk("amq.ctag-Xy1")),
    ("basic.publish", 9, B.Publish(0, "orders", "eu.de.berlin", True, False)),
    ("basic.publish/immediate", 9, B.Publish(0, "", "reply-queue", False, True)),
    ("basic.return", 9, B.Return(312, "NO_ROUTE", "orders", "nowhere")),
    ("basic.deliver", 9, B.Deliver("amq.ctag-Xy1", 0x0102030405060708, True, "orders", "eu.de")),
    ("basic.get", 9, B.Get(0, "delayed", True)),
    ("basic.get-ok", 9, B.GetOk(0x8000000000000001, False, "orders", "eu.fr", 17)),
    ("basic.get-empty", 9, B.GetEmpty()),
    ("basic.ack", 1, B.Ack(1, False)),
    ("basic.ack/multiple", 65535, B.Ack(0xFFFFFFFFFFFFFFFF, True)),
    ("basic.reject", 9, B.Reject(77, True)),
    ("basic.recover-async", 9, B.RecoverAsync(True)),
    ("basic.recover", 9, B.Recover(True)),
    ("basic.recover-ok", 9, B.RecoverOk()),
    ("basic.nack", 9, B.Nack(88, False, True)),
    ("basic.nack/multiple", 9, B.Nack(89, True, False)),

    ("confirm.select", 11, Cf.Select(False)),
    ("confirm.select-ok", 11, Cf.SelectOk()),
    ("tx.select", 12, Tx.Select()),
    ("tx.select-ok", 12, Tx.SelectOk()),
    ("tx.commit", 12, Tx.Commit()),
    ("tx.commit-ok", 12, Tx.CommitOk()),
    ("tx.rollback", 12, Tx.Rollback()),
    ("tx.rollback-ok", 12, Tx.RollbackOk()),
]

ALL_PROPERTIES = BasicProperties(
    content_type="application/json", content_encoding="gzip", headers={"expires": 1700000100},
    delivery_mode=2, priority=5, correlation_id="corr-9", reply_to="replies", expiration="60000",
    message_id="msg-1", timestamp=1700000000, type="order.created", user_id="guest",
    app_id="holdvane", cluster_id="c1")

OTHERS = [
    ("header/none", frame.Header(9, 0, BasicProperties())),
    ("header/timestamp", frame.Header(9, 1024, BasicProperties(timestamp=100))),
    ("header/all", frame.Header(9, 0x123456789A, ALL_PROPERTIES)),
    ("body", frame.Body(9, b"hello, body")),
    ("heartbeat", frame.Heartbeat()),
    ("protocol-header", frame.ProtocolHeader()),
]


def main():
    for name, channel, method in METHODS:
        print(name, frame.Method(channel, method).marshal().hex())
    for name, value in OTHERS:
        print(name, value.marshal().hex())


if __name__ == "__main__":
    main()
