// The test's HTTP peer and WebSocket viewer of the browser port.
#include "web_peer.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#define RFC_SAMPLE_KEY "dGhlIHNhbXBsZSBub25jZQ=="
#define RFC_SAMPLE_ACCEPT "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="
#define LARGEST_MESSAGE (4 * RAW_FRAME_BYTES)

// The answer's head, byte by byte up to its empty line.
static bool ReadHead(SOCKET s, std::string *head)
{
    head->clear();
    char c;
    while (head->size() < 4096 && ReceiveExact(s, &c, 1, RECORD_WAIT_MS)) {
        head->push_back(c);
        if (head->size() >= 4 && head->compare(head->size() - 4, 4, "\r\n\r\n") == 0)
            return true;
    }
    return false;
}

static int StatusOf(const std::string &head)
{
    int status = 0;
    return sscanf(head.c_str(), "HTTP/1.1 %d", &status) == 1 ? status : 0;
}

int RequestStatus(const std::string &head, std::string *body)
{
    SOCKET s = ConnectWithReceiveBuffer(WEB_PORT, 0);
    if (s == INVALID_SOCKET)
        return 0;
    std::string answer;
    int status = 0;
    if (SendAll(s, head.data(), head.size()) && ReadHead(s, &answer))
        status = StatusOf(answer);
    if (body) {
        // Up to the server's close, in pieces, each receive bounded.
        DWORD timeout = RECORD_WAIT_MS;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&timeout), sizeof timeout);
        body->clear();
        char piece[4096];
        int got;
        while ((got = recv(s, piece, sizeof piece, 0)) > 0)
            body->append(piece, static_cast<size_t>(got));
    }
    closesocket(s);
    return status;
}

std::string RequestHead(const char *path, const std::string &extraLines)
{
    return std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:8845\r\n" + extraLines + "\r\n";
}

std::string UpgradeHead(const std::string &extraLines)
{
    return RequestHead("/stream", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                  "Sec-WebSocket-Key: " RFC_SAMPLE_KEY "\r\n" + extraLines);
}

bool OpenWebViewer(Viewer *viewer, int receiveBuffer)
{
    viewer->socket = ConnectWithReceiveBuffer(WEB_PORT, receiveBuffer);
    if (viewer->socket == INVALID_SOCKET)
        return false;
    std::string head = UpgradeHead("Origin: http://127.0.0.1:8845\r\n"), answer;
    return SendAll(viewer->socket, head.data(), head.size()) && ReadHead(viewer->socket, &answer) &&
           StatusOf(answer) == 101 && answer.find("Sec-WebSocket-Accept: " RFC_SAMPLE_ACCEPT "\r\n") != std::string::npos;
}

bool ReadMessage(const Viewer &viewer, WebMessage *message, DWORD milliseconds)
{
    BYTE head[2];
    if (!ReceiveExact(viewer.socket, head, 2, milliseconds) || (head[0] & 0xF0) != 0x80 || (head[1] & 0x80))
        return false;
    unsigned long long length = head[1] & 0x7F;
    int extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (extended) {
        BYTE bytes[8];
        if (!ReceiveExact(viewer.socket, bytes, extended, milliseconds))
            return false;
        length = 0;
        for (int i = 0; i < extended; i++)
            length = length << 8 | bytes[i];
    }
    if (length > LARGEST_MESSAGE)
        return false;
    message->opcode = head[0] & 0x0F;
    message->payload.resize(static_cast<size_t>(length));
    return length == 0 || ReceiveExact(viewer.socket, message->payload.data(), static_cast<int>(length), milliseconds);
}

bool ReadControlMessage(const Viewer &viewer, WebMessage *message, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        if (!ReadMessage(viewer, message, milliseconds))
            return false;
        if (message->opcode != 0x2)
            return true;
    }
    return false;
}

bool RecordOf(const WebMessage &message, Record *record)
{
    const std::vector<BYTE> &p = message.payload;
    if (message.opcode != 0x2 || p.size() < 8)
        return false;
    memcpy(&record->length, p.data(), 4);
    if (p.size() != 8 + static_cast<size_t>(record->length))
        return false;
    record->data.assign(p.begin() + 4, p.end() - 4);
    memcpy(&record->clientCount, p.data() + p.size() - 4, 4);
    return true;
}

std::vector<BYTE> BrowserFrame(BYTE firstByte, const std::vector<BYTE> &payload, bool masked)
{
    static const BYTE mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    std::vector<BYTE> frame = {firstByte};
    size_t length = payload.size();
    BYTE maskBit = masked ? 0x80 : 0;
    if (length <= 125) {
        frame.push_back(static_cast<BYTE>(maskBit | length));
    } else {
        frame.push_back(static_cast<BYTE>(maskBit | 126));
        frame.push_back(static_cast<BYTE>(length >> 8));
        frame.push_back(static_cast<BYTE>(length));
    }
    if (masked)
        frame.insert(frame.end(), mask, mask + 4);
    for (size_t i = 0; i < length; i++)
        frame.push_back(static_cast<BYTE>(payload[i] ^ (masked ? mask[i % 4] : 0)));
    return frame;
}
