#!/usr/bin/python3
# The MIDI peer of the controller's tests: python3-mido builds the bytes the
# tests feed to the port and reads back what the controller sent. One command
# a line on standard input, answers on standard output:
#   encode <message as mido writes it>  ->  "bytes" and the bytes in hex
#   decode <hex bytes>                  ->  one "message" line per message, then "end"
import sys

import mido


def main():
    print("ready", flush=True)
    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        try:
            if command == "encode":
                message = mido.Message.from_str(argument)
                print("bytes " + " ".join("%02X" % b for b in message.bytes()), flush=True)
            elif command == "decode":
                parser = mido.Parser()
                parser.feed(bytes(int(h, 16) for h in argument.split()))
                for message in parser:
                    print("message " + str(message.copy(time=0)), flush=True)
                print("end", flush=True)
            else:
                print("error unknown command " + command, flush=True)
        except Exception as e:  # the test reads the reason
            print("error " + str(e), flush=True)


main()
