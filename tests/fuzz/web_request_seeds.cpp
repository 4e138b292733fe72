// Seeds for web_request_fuzz: the requests a browser sends to the page, its files and the
// stream, some that are refused, and the control frames a browser sends, masked.
//   web_request_seeds FOLDER
#include <stdio.h>

#include <string>
#include <vector>

static void Write(const char *folder, int number, char reader, const std::string &body)
{
    std::string path = std::string(folder) + "/seed" + std::to_string(number);
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return;
    fputc(reader, file);
    fwrite(body.data(), 1, body.size(), file);
    fclose(file);
}

static std::string Masked(char first, const std::string &payload)
{
    const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
    std::string frame = {first, static_cast<char>(0x80 | payload.size())};
    frame.append(mask, 4);
    for (size_t i = 0; i < payload.size(); i++)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: web_request_seeds FOLDER\n");
        return 2;
    }
    const std::string host = "Host: 127.0.0.1:8845\r\n";
    const std::vector<std::string> heads = {
        "GET / HTTP/1.1\r\n" + host + "User-Agent: Mozilla/5.0\r\nAccept: text/html\r\n\r\n",
        "GET /lsc1.wasm HTTP/1.1\r\nHost: localhost:8845\r\nOrigin: http://localhost:8845\r\n\r\n",
        "GET /stream HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Origin: http://127.0.0.1:8845\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: [::1]:8845\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n",
        "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
    };
    int number = 0;
    for (const std::string &head : heads)
        Write(argv[1], number++, 0, head);
    const std::vector<std::string> frames = {
        Masked('\x89', "ping") + Masked('\x8A', "") + Masked('\x88', "\x03\xE8" "bye"),
        std::string("\x89\x04ping", 6),
        Masked('\x81', "text"),
    };
    // The byte before the frames sets the size of the pieces they are read in.
    char piece = 1;
    for (const std::string &frame : frames) {
        Write(argv[1], number++, 1, std::string(1, piece) + frame);
        piece = static_cast<char>(piece + 5);
    }
    return 0;
}
