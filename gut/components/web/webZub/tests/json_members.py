#!/usr/bin/env python3
# Reads one JSON text from standard input and prints it again compact, its
# members in the order they came. Exits 1 when the input is not UTF-8 or
# not JSON, 2 when an object's members are not in ascending order.
import json
import sys


def in_order(pairs):
    keys = [key for key, _ in pairs]
    if keys != sorted(keys):
        print('members out of order: ' + ', '.join(keys))
        sys.exit(2)
    return dict(pairs)


data = sys.stdin.buffer.read()
try:
    text = data.decode('utf-8')
except UnicodeDecodeError:
    print('not UTF-8')
    sys.exit(1)
try:
    value = json.loads(text, object_pairs_hook=in_order)
except ValueError as error:
    print('not JSON: %s' % error)
    sys.exit(1)
print(json.dumps(value, ensure_ascii=False, separators=(',', ':')))
