// The browser viewer: reads the stream that Quenby.exe reads, decodes LSC1 with lsc1.wasm and
// paints each picture pixel for pixel. Above the picture the facts of Quenby's title; below
// them a status line while there is no picture. Opened from the server itself it reads the
// stream over a WebSocket (the ConnectionHeader, then one message per FrameRecord); opened
// under /live/, as a cache in front serves it, it reads the broadcast's objects in order.
'use strict';

(function () {
  // The stream's wire format, as wire/streamwire.h gives it (a host test holds them together).
  var WIRE = {
    CONNECTION_HEADER_BYTES: 88,
    HEADER_RAW_FORMAT_OFFSET: 4,
    HEADER_CODED_FORMAT_OFFSET: 44,
    BITMAP_WIDTH_OFFSET: 4,
    BITMAP_HEIGHT_OFFSET: 8,
    BITMAP_BIT_COUNT_OFFSET: 14,
    BITMAP_COMPRESSION_OFFSET: 16,
    RECORD_LENGTH_BYTES: 4,
    RECORD_OVERHEAD_BYTES: 8,
    STREAM_MAX_SIDE: 8192
  };
  var LSC1 = 'LSC1';
  var LIVE = /^\/live\//.test(location.pathname);
  var RETRY_SECONDS = [1, 2, 4, 8, 10];

  var facts = document.getElementById('facts');
  var statusLine = document.getElementById('status');
  var canvas = document.getElementById('picture');
  var context = canvas.getContext('2d');
  var image = null;
  var decoder = null;
  var failures = 0;
  // As in Quenby.exe, the KB/F average runs on across connections; the frame count does not.
  var average = { byteSum: 0, sampleCount: 0 };
  // For the tests and the benchmark: what the page has shown.
  var shown = window.lumoraViewer = { framesPainted: 0, framesReceived: 0, decodeMs: [], codec: '' };

  function setStatus(text) {
    statusLine.textContent = text;
    layout();
  }

  // The largest whole zoom that fits. The page's style keeps the picture within a narrower
  // window as soon as it narrows, shrunk to its width with its shape kept.
  function layout() {
    var width = canvas.width, height = canvas.height;
    var roomHeight = window.innerHeight - facts.offsetHeight - statusLine.offsetHeight;
    var zoom = Math.max(1, Math.floor(Math.min(window.innerWidth / width, roomHeight / height)));
    canvas.style.width = width * zoom + 'px';
  }

  function fourccText(bytes) {
    var text = '';
    for (var i = 0; i < 4 && bytes[i] !== 0; i++) text += String.fromCharCode(bytes[i]);
    return text;
  }

  // The average in KiB with two decimals, rounded as Quenby's printf rounds: an exact tie
  // goes to the even digit, which toFixed does not do.
  function kilobytesText() {
    if (average.sampleCount === 0) return '0.00';
    var numerator = average.byteSum * 100, denominator = average.sampleCount * 1024;
    var hundredths = Math.floor(numerator / denominator);
    if ((numerator % denominator) * 2 === denominator) {
      if (hundredths % 2 === 1) hundredths++;
      return (hundredths / 100).toFixed(2);
    }
    return (average.byteSum / average.sampleCount / 1024).toFixed(2);
  }

  function addFrameLength(length) {
    average.byteSum = (average.byteSum + length) >>> 0;
    average.sampleCount++;
    if (average.sampleCount === 10) {
      average.byteSum = Math.floor(average.byteSum / 10);
      average.sampleCount = 1;
    }
  }

  function readHeader(connection, bytes) {
    if (bytes.length !== WIRE.CONNECTION_HEADER_BYTES) return false;
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    var raw = WIRE.HEADER_RAW_FORMAT_OFFSET, coded = WIRE.HEADER_CODED_FORMAT_OFFSET;
    var width = view.getInt32(raw + WIRE.BITMAP_WIDTH_OFFSET, true);
    var height = view.getInt32(raw + WIRE.BITMAP_HEIGHT_OFFSET, true);
    var bitCount = view.getUint16(raw + WIRE.BITMAP_BIT_COUNT_OFFSET, true);
    connection.fourcc = fourccText(bytes);
    var compression = coded + WIRE.BITMAP_COMPRESSION_OFFSET;
    connection.compression = fourccText(bytes.subarray(compression, compression + 4));
    connection.width = width;
    connection.height = Math.abs(height);
    connection.bottomUp = height > 0;
    connection.bitCount = bitCount;
    shown.codec = connection.fourcc;
    if (!LIVE) failures = 0;
    var lsc1 = connection.fourcc.toUpperCase() === LSC1 && connection.compression.toUpperCase() === LSC1;
    if (!lsc1) {
      setStatus('This stream uses the codec ' + (connection.fourcc || '(none)') +
                '. A browser can only show the Lumora Screen Codec (LSC1).');
      return true;
    }
    if (width < 1 || width > WIRE.STREAM_MAX_SIDE || connection.height < 1 || connection.height > WIRE.STREAM_MAX_SIDE ||
        !decoder.open(width, connection.height, bitCount)) {
      setStatus('This stream\'s pictures (' + width + ' by ' + height + ', ' + bitCount +
                ' bits) cannot be shown here.');
      return true;
    }
    connection.decoding = true;
    canvas.width = width;
    canvas.height = connection.height;
    image = context.createImageData(width, connection.height);
    setStatus('Waiting for the first frame…');
    return true;
  }

  // From the DIB's rows (bottom-up unless the height was negative) to the canvas's RGBA.
  function paint(connection) {
    var source = decoder.picture();
    var width = connection.width, height = connection.height, bits = connection.bitCount;
    var stride = ((width * bits + 31) >>> 5) * 4, pixels = image.data, out = 0;
    for (var y = 0; y < height; y++) {
      var row = (connection.bottomUp ? height - 1 - y : y) * stride;
      for (var x = 0; x < width; x++) {
        if (bits === 16) {
          var v = source[row + 2 * x] | (source[row + 2 * x + 1] << 8);
          pixels[out] = ((v >> 10) & 31) * 255 / 31 | 0;
          pixels[out + 1] = ((v >> 5) & 31) * 255 / 31 | 0;
          pixels[out + 2] = (v & 31) * 255 / 31 | 0;
        } else {
          var at = row + x * (bits >> 3);
          pixels[out] = source[at + 2];
          pixels[out + 1] = source[at + 1];
          pixels[out + 2] = source[at];
        }
        pixels[out + 3] = 255;
        out += 4;
      }
    }
    context.putImageData(image, 0, 0);
  }

  function readRecord(connection, bytes) {
    if (bytes.length < WIRE.RECORD_OVERHEAD_BYTES) return false;
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    var length = view.getUint32(0, true);
    if (length === 0 || bytes.length !== WIRE.RECORD_OVERHEAD_BYTES + length) return false;
    var clientCount = view.getUint32(WIRE.RECORD_LENGTH_BYTES + length, true);
    connection.frameCount++;
    shown.framesReceived++;
    addFrameLength(length);
    // Behind a cache the server cannot know how many watch: its count is of its direct viewers.
    var watching = LIVE ? 'Broadcast' : clientCount + ' Clients';
    var text = 'Frame ' + connection.frameCount + ' - ' + watching + ' (' + connection.fourcc +
               ') @ ' + kilobytesText() + ' KB/F';
    facts.textContent = text;
    document.title = 'Lumora 3 Viewer - ' + text;
    connection.decoded = false;
    if (!connection.decoding) return true;
    var started = performance.now();
    var result = decoder.decode(bytes.subarray(WIRE.RECORD_LENGTH_BYTES, WIRE.RECORD_LENGTH_BYTES + length));
    shown.decodeMs.push(performance.now() - started);
    if (shown.decodeMs.length > 1000) shown.decodeMs.shift();
    if (result === 0) {
      connection.decoded = true;
      paint(connection);
      shown.framesPainted++;
      if (statusLine.textContent) setStatus('');
    }
    return true;
  }

  function retryLater() {
    var seconds = RETRY_SECONDS[Math.min(failures, RETRY_SECONDS.length - 1)];
    failures++;
    (function tick() {
      if (seconds === 0) {
        connect();
        return;
      }
      setStatus('Disconnected – trying again in ' + seconds + ' s');
      seconds--;
      setTimeout(tick, 1000);
    })();
  }

  function openStream() {
    var socket = new WebSocket('ws://' + location.host + '/stream');
    socket.binaryType = 'arraybuffer';
    var connection = { header: false, frameCount: 0, decoding: false };
    socket.onmessage = function (event) {
      var bytes = new Uint8Array(event.data);
      var fine = connection.header ? readRecord(connection, bytes) : (connection.header = readHeader(connection, bytes));
      if (!fine) socket.close();
    };
    socket.onclose = function () {
      socket.onmessage = null;
      retryLater();
    };
  }

  function delay(milliseconds) {
    return new Promise(function (resolve) { setTimeout(resolve, milliseconds); });
  }

  function bytesOfBase64(text) {
    var binary = atob(text), bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // From the index's newest key frame on, frame after frame. A frame is shown only when it
  // follows the one before: it is a key frame, or it is of the same stream and follows from
  // the key frame that the frames before it followed from. Resolves with the number of frames
  // taken when the page has to start again from the index: a new stream, a gap (a frame no
  // longer kept, or one too far ahead), a frame that does not follow or does not decode.
  // Rejects when the broadcast cannot be reached.
  async function followBroadcast() {
    var response = await fetch('index', { cache: 'no-store' });
    if (response.status !== 200) throw new Error('index ' + response.status);
    var index = await response.json();
    var connection = { header: true, frameCount: 0, decoding: false };
    if (!readHeader(connection, bytesOfBase64(index.header))) throw new Error('index header');
    var number = index.key, key = null, taken = 0;
    for (;;) {
      response = await fetch('frames/' + number);
      if (response.status === 503) {
        await delay(1000 * (Number(response.headers.get('Retry-After')) || 1));
        continue;
      }
      if (response.status !== 200) return taken;
      var frameKey = Number(response.headers.get('Lumora-Key-Frame'));
      var follows = response.headers.get('Lumora-Stream') === index.stream &&
                    Number(response.headers.get('Lumora-Frame')) === number &&
                    (frameKey === number || frameKey === key);
      var bytes = new Uint8Array(await response.arrayBuffer());
      if (!follows || !readRecord(connection, bytes) || (connection.decoding && !connection.decoded)) return taken;
      key = frameKey;
      number++;
      taken++;
    }
  }

  // A start-over that took no frame at all counts as a failure, so that a broadcast that
  // cannot be followed is asked again only after the waits of a lost connection.
  function followLive() {
    followBroadcast().then(function (taken) {
      if (taken === 0) {
        retryLater();
        return;
      }
      failures = 0;
      followLive();
    }, retryLater);
  }

  function connect() {
    setStatus('Connecting…');
    if (LIVE) followLive(); else openStream();
  }

  window.addEventListener('resize', layout);
  layout();
  fetch('lsc1.wasm')
    .then(function (response) { return response.arrayBuffer(); })
    .then(Lsc1.create)
    .then(function (created) {
      decoder = created;
      connect();
    })
    .catch(function (error) { setStatus('The decoder could not be loaded: ' + error.message); });
})();
