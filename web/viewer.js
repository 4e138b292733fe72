// The browser viewer: reads the stream that Quenby.exe reads, decodes LSC1 with lsc1.wasm and
// paints each picture pixel for pixel. Above the picture the facts of Quenby's title; below
// them a status line, which keeps its place so that the picture never moves, and which says
// what the page waits for whenever no new picture comes. Opened from the server itself it
// reads the stream over a WebSocket (the ConnectionHeader, then one message per FrameRecord);
// opened under /live/, as a cache in front serves it, it reads the broadcast's objects in order.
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
  // A fault is tried again soon, and never later than a second: once whatever failed is back,
  // the picture moves again within a second or two. The waits start short again as soon as
  // pictures come.
  var RETRY_MS = [250, 500, 1000];
  // Pictures come about once a second; one that has not changed for this long is frozen.
  var FROZEN_MS = 2500;
  var REASONS = {
    lost: 'the connection is lost, trying again',
    server: 'the presenter\u2019s computer does not answer, trying again',
    next: 'waiting for the next picture',
    again: 'catching up with the broadcast'
  };

  var facts = document.getElementById('facts');
  var statusLine = document.getElementById('status');
  var canvas = document.getElementById('picture');
  var context = canvas.getContext('2d');
  var image = null;
  var decoder = null;
  var failures = 0;
  // What the page waits for (a key of REASONS), null while pictures flow; and when the
  // picture on the canvas came (performance.now()), null before the first.
  var waitingFor = null;
  var pictureAt = null;
  // As in Quenby.exe, the KB/F average runs on across connections; the frame count does not.
  var average = { byteSum: 0, sampleCount: 0 };
  // For the tests and the benchmark: what the page has shown.
  var shown = window.lumoraViewer = { framesPainted: 0, framesReceived: 0, decodeMs: [], codec: '' };

  function setStatus(text) {
    statusLine.textContent = text;
  }

  // The status of a page that waits: how old its picture is, and for what.
  function showWaiting() {
    if (!waitingFor) return;
    var reason = REASONS[waitingFor];
    if (pictureAt === null) {
      setStatus(reason.charAt(0).toUpperCase() + reason.slice(1));
      return;
    }
    var seconds = Math.max(1, Math.round((performance.now() - pictureAt) / 1000));
    setStatus('Picture from ' + seconds + ' s ago \u2013 ' + reason);
  }

  function waitFor(reason) {
    waitingFor = reason;
    showWaiting();
  }

  // Once a second: a picture that has stopped says so, even while nothing has failed.
  function watchFreshness() {
    if (!waitingFor && pictureAt !== null && performance.now() - pictureAt > FROZEN_MS) waitingFor = 'next';
    showWaiting();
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

  function decodable(connection, width, bitCount) {
    return width >= 1 && width <= WIRE.STREAM_MAX_SIDE && connection.height >= 1 &&
           connection.height <= WIRE.STREAM_MAX_SIDE && decoder.open(width, connection.height, bitCount);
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
    var problem = null;
    if (!lsc1) {
      problem = 'This stream uses the codec ' + (connection.fourcc || '(none)') +
                '. A browser can only show the Lumora Screen Codec (LSC1).';
    } else if (!decodable(connection, width, bitCount)) {
      problem = 'This stream\'s pictures (' + width + ' by ' + height + ', ' + bitCount + ' bits) cannot be shown here.';
    }
    // A stream that cannot be shown says so, and its pictures are not waited for.
    if (problem) {
      pictureAt = null;
      waitingFor = null;
      setStatus(problem);
      return true;
    }
    connection.decoding = true;
    // A canvas given its size again is cleared: the picture of the same stream's size stays
    // until the next one is painted over it.
    if (canvas.width !== width || canvas.height !== connection.height || !image) {
      canvas.width = width;
      canvas.height = connection.height;
      image = context.createImageData(width, connection.height);
      pictureAt = null;
      layout();
    }
    if (pictureAt === null) setStatus('Waiting for the first frame…');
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
      pictureAt = performance.now();
      failures = 0;
      waitingFor = null;
      if (statusLine.textContent) setStatus('');
    }
    return true;
  }

  function retryLater(reason) {
    var wait = RETRY_MS[Math.min(failures, RETRY_MS.length - 1)];
    failures++;
    waitFor(reason || 'lost');
    setTimeout(connect, wait);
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
      retryLater('lost');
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

  // A fault that the page waits out: what it waits for, as a key of REASONS.
  function Fault(reason) {
    this.reason = reason;
  }

  // A request that does not get through: the network or a cache in front failed (a cache
  // says 502 or 504 when the presenter's computer does not answer it), or the presenter's
  // computer itself answers that it has nothing now.
  async function ask(url, options) {
    var answer;
    try {
      answer = await fetch(url, options);
    } catch (error) {
      throw new Fault('lost');
    }
    if (answer.status === 502 || answer.status === 504) throw new Fault('server');
    return answer;
  }

  // From the index's newest key frame on, frame after frame. A frame is shown only when it
  // follows the one before: it is a key frame, or it is of the same stream and follows from
  // the key frame that the frames before it followed from. Resolves with the number of frames
  // taken when the page has to start again from the index: a new stream, a gap (a frame no
  // longer kept, or one too far ahead), a frame that does not follow or does not decode.
  // Rejects with a Fault when the broadcast cannot be reached.
  async function followBroadcast() {
    var answer = await ask('index', { cache: 'no-store' });
    if (answer.status !== 200) throw new Fault(answer.status === 503 ? 'next' : 'server');
    var index = await answer.json();
    var connection = { header: true, frameCount: 0, decoding: false };
    if (!readHeader(connection, bytesOfBase64(index.header))) throw new Fault('server');
    var number = index.key, key = null, taken = 0;
    for (;;) {
      answer = await ask('frames/' + number);
      if (answer.status === 503) {
        waitFor('next');
        await delay(1000 * (Number(answer.headers.get('Retry-After')) || 1));
        continue;
      }
      if (answer.status !== 200) return taken;
      var frameKey = Number(answer.headers.get('Lumora-Key-Frame'));
      var follows = answer.headers.get('Lumora-Stream') === index.stream &&
                    Number(answer.headers.get('Lumora-Frame')) === number &&
                    (frameKey === number || frameKey === key);
      var bytes = new Uint8Array(await answer.arrayBuffer());
      if (!follows || !readRecord(connection, bytes) || (connection.decoding && !connection.decoded)) return taken;
      key = frameKey;
      number++;
      taken++;
    }
  }

  // A start-over that took no frame at all counts as a failure, so that a broadcast that
  // cannot be followed is asked again only after a wait.
  function followLive() {
    followBroadcast().then(function (taken) {
      if (taken === 0) {
        retryLater('again');
        return;
      }
      followLive();
    }, function (error) {
      retryLater(error instanceof Fault ? error.reason : 'lost');
    });
  }

  function connect() {
    if (pictureAt === null && !waitingFor) setStatus('Connecting…');
    if (LIVE) followLive(); else openStream();
  }

  window.addEventListener('resize', layout);
  layout();
  setInterval(watchFreshness, 1000);
  fetch('lsc1.wasm')
    .then(function (answer) { return answer.arrayBuffer(); })
    .then(Lsc1.create)
    .then(function (created) {
      decoder = created;
      connect();
    })
    .catch(function (error) { setStatus('The decoder could not be loaded: ' + error.message); });
})();
