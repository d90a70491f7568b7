#!/usr/bin/python3
"""A stand-in MongoDB server for the tests: a standalone server on the wire
protocol (Debian's python3-mockupdb) with in-memory collections.

It answers the handshake, insert, find and getMore (first batches of 101
documents, as a real server sends), delete, update, createIndexes,
listIndexes, killCursors and the test command "configureFailPoint" with the
"failCommand" fail point of a real server, which makes chosen commands fail
or drop the connection.

Run: mockmongo.py [port]. It prints the port it listens on as one line and
serves until its standard input ends.
"""

import datetime
import operator
import sys
from collections import OrderedDict

from bson.int64 import Int64
from mockupdb import MockupDB

FIRST_BATCH = 101
ORDER = {'$lt': operator.lt, '$lte': operator.le, '$gt': operator.gt, '$gte': operator.ge}


def numeric(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def comparable(a, b):
    return (numeric(a) and numeric(b)) or type(a) is type(b)


def matches(document, filter):
    for key, condition in filter.items():
        present = key in document
        value = document.get(key)
        if isinstance(condition, dict) and condition and all(k.startswith('$') for k in condition):
            for op, operand in condition.items():
                if op == '$exists':
                    ok = present == bool(operand)
                elif op == '$in':
                    ok = present and any(comparable(value, o) and value == o for o in operand)
                elif op == '$nin':
                    ok = not (present and any(comparable(value, o) and value == o for o in operand))
                elif op == '$eq':
                    ok = present and comparable(value, operand) and value == operand
                elif op == '$ne':
                    ok = not (present and comparable(value, operand) and value == operand)
                elif op in ORDER:
                    ok = present and comparable(value, operand) and ORDER[op](value, operand)
                else:
                    raise Failure(2, 'unknown operator: ' + op)
                if not ok:
                    return False
        elif not (present and comparable(value, condition) and value == condition):
            return False
    return True


def ordered(documents, sort):
    result = list(documents)
    for key, direction in reversed(list(sort.items())):
        # missing fields first, then numbers, then anything else by its text
        def rank(document):
            if key not in document:
                return (0, 0, '')
            value = document[key]
            return (1, value, '') if numeric(value) else (2, 0, repr(value))
        result.sort(key=rank, reverse=direction < 0)
    return result


class Failure(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class Server:
    def __init__(self):
        self.collections = {}
        self.indexes = {}
        self.cursors = {}
        self.cursor_id = 1000
        self.failpoint = None

    def handle(self, request):
        name = request.command_name
        if name is None:
            return request.replies(ok=0, errmsg='legacy operations are not served', code=352)
        command = name.lower()
        document = request.doc
        database = request.namespace

        if command in ('ismaster', 'hello'):
            return request.replies(OrderedDict([
                ('ismaster', True), ('isWritablePrimary', True), ('helloOk', True),
                ('maxBsonObjectSize', 16 * 1024 * 1024), ('maxMessageSizeBytes', 48000000),
                ('maxWriteBatchSize', 100000), ('localTime', datetime.datetime.utcnow()),
                ('minWireVersion', 0), ('maxWireVersion', 8), ('ok', 1)]))

        if command == 'configurefailpoint':
            return request.replies(self.configure(document))

        data = self.failing(name)
        if data is not None:
            if data.get('closeConnection'):
                return request.hangup()
            return request.replies(ok=0, code=data.get('errorCode', 8),
                                   errmsg=data.get('errmsg', "Failing command via 'failCommand' failpoint"))

        try:
            handler = getattr(self, 'command_' + command, None)
            if handler is None:
                raise Failure(59, "no such command: '%s'" % name)
            return request.replies(handler(database, document))
        except Failure as failure:
            return request.replies(ok=0, code=failure.code, errmsg=failure.message)
        except Exception as error:
            # a request the stand-in cannot take gets an answer too, so that no client waits for one
            return request.replies(ok=0, code=2, errmsg='%s: %s' % (type(error).__name__, error))

    def configure(self, document):
        if document['configureFailPoint'] != 'failCommand':
            return {'ok': 0, 'code': 2, 'errmsg': 'unknown fail point'}
        mode = document.get('mode')
        if mode == 'off':
            self.failpoint = None
        else:
            times = skip = None
            if isinstance(mode, dict):
                times = mode.get('times')
                skip = mode.get('skip')
            self.failpoint = {'times': times, 'skip': skip, 'data': document.get('data', {})}
        return {'ok': 1}

    def failing(self, name):
        """The fail point's data when the command must fail now, else None."""
        point = self.failpoint
        if point is None or name not in point['data'].get('failCommands', []):
            return None
        if point['skip']:
            point['skip'] -= 1
            return None
        if point['times'] is not None:
            point['times'] -= 1
            if point['times'] <= 0:
                self.failpoint = None
        return point['data']

    def documents(self, database, collection):
        return self.collections.setdefault(database + '.' + collection, [])

    def command_insert(self, database, document):
        stored = self.documents(database, document['insert'])
        errors = []
        n = 0
        for index, item in enumerate(document.get('documents', [])):
            if any(existing['_id'] == item['_id'] for existing in stored):
                errors.append({'index': index, 'code': 11000, 'errmsg': 'E11000 duplicate key error'})
                if document.get('ordered', True):
                    break
                continue
            stored.append(item)
            n += 1
        reply = OrderedDict([('n', n)])
        if errors:
            reply['writeErrors'] = errors
        return reply

    def batch(self, documents, size):
        first, rest = documents[:size], documents[size:]
        cursor = 0
        if rest:
            self.cursor_id += 1
            cursor = self.cursor_id
            self.cursors[cursor] = rest
        return first, cursor

    def command_find(self, database, document):
        collection = document['find']
        found = [d for d in self.documents(database, collection) if matches(d, document.get('filter', {}))]
        if 'sort' in document:
            found = ordered(found, document['sort'])
        found = found[:abs(int(document['limit']))] if document.get('limit') else found
        size = int(document.get('batchSize', FIRST_BATCH)) or FIRST_BATCH
        namespace = database + '.' + collection
        first, cursor = self.batch(found, size)
        return {'cursor': OrderedDict([('firstBatch', first), ('id', Int64(cursor)), ('ns', namespace)])}

    def command_getmore(self, database, document):
        cursor = int(document['getMore'])
        if cursor not in self.cursors:
            raise Failure(43, 'cursor id %d not found' % cursor)
        rest = self.cursors.pop(cursor)
        size = int(document.get('batchSize', 0)) or len(rest)
        namespace = database + '.' + document['collection']
        following, cursor = self.batch(rest, size)
        return {'cursor': OrderedDict([('nextBatch', following), ('id', Int64(cursor)), ('ns', namespace)])}

    def command_killcursors(self, database, document):
        killed = [c for c in document.get('cursors', []) if self.cursors.pop(int(c), None) is not None]
        return {'cursorsKilled': killed}

    def command_delete(self, database, document):
        stored = self.documents(database, document['delete'])
        n = 0
        for spec in document.get('deletes', []):
            doomed = [d for d in stored if matches(d, spec['q'])]
            if spec.get('limit'):
                doomed = doomed[:1]
            for d in doomed:
                stored.remove(d)
            n += len(doomed)
        return {'n': n}

    def command_update(self, database, document):
        stored = self.documents(database, document['update'])
        n = modified = 0
        for spec in document.get('updates', []):
            chosen = [d for d in stored if matches(d, spec['q'])]
            if not spec.get('multi'):
                chosen = chosen[:1]
            for d in chosen:
                change = spec['u']
                if any(k.startswith('$') for k in change):
                    for k, v in change.get('$set', {}).items():
                        d[k] = v
                else:
                    identifier = d['_id']
                    d.clear()
                    d['_id'] = identifier
                    d.update((k, v) for k, v in change.items() if k != '_id')
                modified += 1
            n += len(chosen)
        return {'n': n, 'nModified': modified}

    def command_createindexes(self, database, document):
        namespace = database + '.' + document['createIndexes']
        self.documents(database, document['createIndexes'])
        known = self.indexes.setdefault(namespace, OrderedDict(
            [('_id_', OrderedDict([('v', 2), ('key', {'_id': 1}), ('name', '_id_')]))]))
        before = len(known)
        for spec in document.get('indexes', []):
            if 'name' not in spec or 'key' not in spec:
                raise Failure(9, 'an index needs a key and a name')
            entry = OrderedDict([('v', 2)])
            entry.update(spec)
            known[spec['name']] = entry
        return OrderedDict([('numIndexesBefore', before), ('numIndexesAfter', len(known))])

    def command_listindexes(self, database, document):
        namespace = database + '.' + document['listIndexes']
        found = list(self.indexes.get(namespace, {}).values())
        return {'cursor': OrderedDict([('firstBatch', found), ('id', Int64(0)), ('ns', namespace)])}

    def command_endsessions(self, database, document):
        return {}

    def command_ping(self, database, document):
        return {}


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    mock = MockupDB(port=port, request_timeout=int(1e6))
    server = Server()
    mock.autoresponds(server.handle)
    print(mock.run(), flush=True)
    try:
        sys.stdin.read()
    finally:
        mock.stop()


if __name__ == '__main__':
    main()
