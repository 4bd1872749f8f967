#!/usr/bin/python3
"""Reference model of a HUD edit field's text editing, written from the tables of the
edit operations: the UTF-8 lead-byte lengths, cursor moves by character (UTF-8) or by
byte (ASCII), insertion refused at the maximum length, removal before and after the
cursor.

Reads sessions on standard input, one command a line, and prints after every command
but "session" the text in hexadecimal ("-" when empty) and the cursor:
    session <encoding 0|1> <maximum length>   a new, empty field
    text <hex | ->    set the text           pos <n>      set the cursor
    byte <hex>        type one byte          run <hex>    type a run of bytes
    right / left      move the cursor        delete / backspace
"""
import sys


def sequence_length(byte):
    if byte < 0x80:
        return 1
    for length, mask, lead in ((2, 0xE0, 0xC0), (3, 0xF0, 0xE0), (4, 0xF8, 0xF0), (5, 0xFC, 0xF8),
                               (6, 0xFE, 0xFC)):
        if byte & mask == lead:
            return length
    return 0


class EditField:
    def __init__(self, utf8, maximum):
        self.text = bytearray()
        self.cursor = 0
        self.utf8 = utf8
        self.maximum = maximum

    def step_at_cursor(self):
        return sequence_length(self.text[self.cursor]) if self.utf8 else 1

    def right(self):
        if not self.text or self.cursor == len(self.text):
            return
        self.cursor = min(self.cursor + self.step_at_cursor(), len(self.text))

    def left(self):
        if not self.text or self.cursor == 0:
            return
        self.cursor -= 1
        while self.utf8 and self.cursor > 0 and sequence_length(self.text[self.cursor]) == 0:
            self.cursor -= 1

    def insert(self, data):
        self.text[self.cursor:self.cursor] = data
        self.right()

    def type_byte(self, data):
        if len(self.text) < self.maximum:
            self.insert(data)

    def type_run(self, data):
        if data and len(self.text) + len(data) <= self.maximum:
            self.insert(data)

    def delete(self):
        if not self.text or self.cursor == len(self.text):
            return
        count = min(self.step_at_cursor(), len(self.text) - self.cursor)
        del self.text[self.cursor:self.cursor + count]

    def backspace(self):
        if self.text and self.cursor > 0:
            self.left()
            self.delete()

    def set_text(self, data):
        if bytes(data) != bytes(self.text):
            self.text = bytearray(data)
            self.cursor = len(self.text)

    def set_cursor(self, position):
        self.cursor = position if position < len(self.text) else len(self.text)


def main():
    field = None
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, arguments = words[0], words[1:]
        if command == "session":
            field = EditField(arguments[0] == "1", int(arguments[1]))
            continue
        data = b""
        if command in ("text", "byte", "run") and arguments[0] != "-":
            data = bytes.fromhex(arguments[0])
        if command == "text":
            field.set_text(data)
        elif command == "pos":
            field.set_cursor(int(arguments[0]))
        elif command == "byte":
            field.type_byte(data)
        elif command == "run":
            field.type_run(data)
        elif command == "right":
            field.right()
        elif command == "left":
            field.left()
        elif command == "delete":
            field.delete()
        elif command == "backspace":
            field.backspace()
        else:
            sys.exit("unknown command " + command)
        out.append("%s %d" % (field.text.hex() or "-", field.cursor))
    sys.stdout.write("\n".join(out) + "\n")


main()
