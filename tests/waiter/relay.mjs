// A relay between phones and the service that spoils their exchanges as a poor Wi-Fi does. Each
// phone gets an entrance of its own on 127.0.0.1; each of its connections gets one to the
// service, and the relay reads both ways as HTTP/1.1 (Content-Length, chunks, keep-alive), so
// that it knows each exchange: a request, forwarded once it arrived whole, and its answer.
//
// While `spoiling` is set, an exchange is, by a draw from the seeded `random`:
//   pass   its answer goes back as it comes;
//   drop   the service answers, the phone's connection is closed without a byte of it;
//   delay  the service's answer is held 2–8 s, then given;
//   cut    the answer is read whole, its first half given, the connection closed;
//   wifi   the Wi-Fi goes for 3–7 s, before the request reaches the service or after the service
//          answered: every phone connection is reset (the event stream's too), and new ones are
//          reset as they come until it is back.
// The app's own files and the event stream are always let through (the stream ends with the
// Wi-Fi): the page is loaded before the run. A test may also plan the fault of the next exchange
// of a route, spoiling or not, "cut-head" among them: the answer's status line is given, then the
// connection closed.
//
// Every exchange is recorded with what became of it; an answer 408 (the service gave up waiting
// for a request) to a request that was forwarded whole is a stall of the service, kept apart.
import net from "node:net";

export const RATES = { drop: 0.09, delay: 0.10, cut: 0.09, wifi: 0.02 };
const DELAY = [2000, 8000];       // ms an answer is held
const OUTAGE = [3000, 7000];      // ms the Wi-Fi is gone

const CRLF = Buffer.from("\r\n");
const HEAD_END = Buffer.from("\r\n\r\n");

// Where one HTTP/1.1 message ends, as its bytes arrive: the head, then a body framed by
// Content-Length, by chunks, or by the end of the connection (none for HEAD, 204, 304; a
// request has none without Content-Length or chunks). An event stream never ends: it is
// counted, not kept.
class Message {
  constructor(kind, method = "") {
    this.kind = kind; // "request" or "answer"
    this.method = method;
    this.bytes = Buffer.alloc(0);
    this.head = null; // {start line, headers}
    this.status = 0;
    this.end = -1;    // where the message ends once known; Infinity: at the connection's end
    this.scan = 0;    // the next chunk's size line
    this.complete = false;
    this.stream = false;
  }

  // Takes bytes; gives how many of them belong to this message (the rest begin the next).
  take(chunk) {
    if (this.stream) return chunk.length;
    const before = this.bytes.length;
    this.bytes = Buffer.concat([this.bytes, chunk]);
    if (!this.head && !this.readHead()) return chunk.length;
    if (this.stream) {
      this.bytes = this.bytes.subarray(0, this.scan);
      return chunk.length;
    }
    if (this.end < 0) this.scanChunks();
    if (this.end < 0 || this.end === Infinity || this.bytes.length < this.end) return chunk.length;
    this.complete = true;
    const used = this.end - before;
    this.bytes = this.bytes.subarray(0, this.end);
    return used;
  }

  readHead() {
    const at = this.bytes.indexOf(HEAD_END);
    if (at < 0) return false;
    const text = this.bytes.subarray(0, at).toString("latin1");
    const [line, ...fields] = text.split("\r\n");
    const headers = {};
    for (const f of fields) {
      const colon = f.indexOf(":");
      if (colon > 0) headers[f.slice(0, colon).trim().toLowerCase()] = f.slice(colon + 1).trim();
    }
    this.head = { line, headers };
    const body = at + 4;
    this.scan = body;
    if (this.kind === "answer") {
      this.status = Number(/^HTTP\/1\.\d (\d{3})/.exec(line)?.[1] ?? 0);
      if (this.status >= 100 && this.status < 200) throw new Error(`the relay does not pass interim answers: ${line}`);
    }
    const chunked = /\bchunked\b/i.test(headers["transfer-encoding"] ?? "");
    const length = headers["content-length"];
    if (this.kind === "answer" && (this.method === "HEAD" || this.status === 204 || this.status === 304)) this.end = body;
    else if (this.kind === "answer" && /text\/event-stream/i.test(headers["content-type"] ?? "")) this.stream = true;
    else if (chunked) this.end = -1;
    else if (length !== undefined) this.end = body + Number(length);
    else this.end = this.kind === "request" ? body : Infinity;
    return true;
  }

  // Follows the chunks that arrived whole; the last one (size 0) and the trailer end it.
  scanChunks() {
    for (;;) {
      const lineEnd = this.bytes.indexOf(CRLF, this.scan);
      if (lineEnd < 0) return;
      const size = parseInt(this.bytes.subarray(this.scan, lineEnd).toString("latin1").split(";")[0].trim(), 16);
      if (!Number.isFinite(size)) throw new Error("a chunk size the relay cannot read");
      if (size === 0) {
        const trailer = lineEnd + 2;
        if (this.bytes.length < trailer + 2) return;
        if (this.bytes[trailer] === 13 && this.bytes[trailer + 1] === 10) this.end = trailer + 2;
        else {
          const at = this.bytes.indexOf(HEAD_END, trailer);
          if (at >= 0) this.end = at + 4;
        }
        return;
      }
      const next = lineEnd + 2 + size + 2;
      if (this.bytes.length < next) return;
      this.scan = next;
    }
  }

  // At the connection's end: an answer framed by it is complete.
  closed() {
    if (this.head && this.end === Infinity) this.complete = true;
    return this.complete;
  }
}

// One phone connection and its connection to the service.
class Link {
  constructor(relay, phone, socket) {
    this.relay = relay;
    this.phone = phone;
    this.id = ++relay.linkCount;
    this.down = socket;
    this.up = net.connect(relay.servicePort, "127.0.0.1");
    this.pending = Buffer.alloc(0); // what the phone sent that is not forwarded yet
    this.exchange = null;           // the exchange under way
    this.answer = null;             // its answer as it arrives
    this.held = null;               // the timer of a delayed answer
    this.asked = 0;                 // requests on this connection
    this.serviceGone = false;
    this.dead = false;
    relay.track(this.up);
    socket.on("data", (chunk) => {
      this.pending = Buffer.concat([this.pending, chunk]);
      this.next();
    });
    this.up.on("data", (chunk) => this.fromService(chunk));
    socket.on("error", () => {});
    this.up.on("error", () => {});
    socket.on("close", () => this.phoneGone());
    this.up.on("close", () => this.serviceClosed());
  }

  // Forwards the next request once it arrived whole and the one before it was answered.
  next() {
    if (this.dead || this.serviceGone || this.exchange || this.held || !this.pending.length) return;
    const request = new Message("request");
    const used = request.take(this.pending);
    if (!request.complete) return;
    const bytes = this.pending.subarray(0, used);
    this.pending = this.pending.subarray(used);
    const [method = "", target = ""] = request.head.line.split(" ");
    const ex = this.relay.begin(this, method, target.split("?")[0]);
    if (ex.fault === "wifi" && ex.when === "before") {
      ex.outcome = "lost with the Wi-Fi before the service";
      this.relay.wifiGone(ex);
      return;
    }
    this.exchange = ex;
    this.answer = new Message("answer", method);
    ex.forwarded = Date.now();
    this.up.write(bytes);
  }

  fromService(chunk) {
    const ex = this.exchange;
    if (!ex) {
      // Nothing was asked on this connection: the service spoke by itself.
      this.relay.unasked.push({ phone: this.phone, link: this.id, bytes: chunk.length, text: chunk.subarray(0, 80).toString("latin1") });
      if (!this.dead) this.down.write(chunk);
      return;
    }
    const answer = this.answer;
    const hadHead = !!answer.head;
    const used = answer.take(chunk);
    if (!hadHead && answer.head) {
      ex.status = answer.status;
      if (answer.status === 408) this.relay.stall(ex);
    }
    if (ex.fault === "pass" || answer.stream) this.down.write(chunk.subarray(0, used));
    if (answer.complete) this.answered();
    if (used < chunk.length && !this.dead) this.fromService(chunk.subarray(used));
  }

  // The whole answer is here: what the exchange's fault does with it.
  answered() {
    const ex = this.exchange;
    const bytes = this.answer.bytes;
    ex.answered = Date.now();
    switch (ex.fault) {
      case "pass":
        ex.outcome = "answered";
        return this.done();
      case "drop":
        ex.outcome = "answer dropped";
        return this.close();
      case "cut":
        ex.outcome = "answer cut";
        this.down.end(bytes.subarray(0, Math.max(1, Math.floor(bytes.length / 2))));
        this.dead = true;
        this.up.destroy();
        return;
      case "cut-head":
        ex.outcome = "answer cut after its status line";
        this.down.end(bytes.subarray(0, bytes.indexOf(CRLF) + 2));
        this.dead = true;
        this.up.destroy();
        return;
      case "delay":
        ex.outcome = "answer delayed";
        this.held = setTimeout(() => {
          this.held = null;
          if (this.dead) return;
          this.down.write(bytes);
          this.done();
          if (this.serviceGone) this.close();
        }, ex.ms);
        return;
      case "wifi":
        ex.outcome = "lost with the Wi-Fi after the service answered";
        return this.relay.wifiGone(ex);
    }
  }

  done() {
    this.exchange = null;
    this.answer = null;
    this.next();
  }

  // The service closed its end: an answer framed by the close is complete; a held one is given
  // first; then the phone's connection is closed too.
  serviceClosed() {
    this.serviceGone = true;
    if (this.dead) return;
    const ex = this.exchange;
    if (ex && !this.held && this.answer.closed()) this.answered();
    if (this.held || this.dead) return;
    if (ex && !ex.outcome) ex.outcome = "the service closed the connection";
    this.close();
  }

  phoneGone() {
    const ex = this.exchange;
    if (ex && !ex.outcome) ex.outcome = "the phone gave up";
    this.dead = true;
    clearTimeout(this.held);
    this.up.destroy();
    this.relay.links.delete(this);
  }

  // Closes the phone's connection as the service or a router does: FIN, or a reset.
  close(reset = false) {
    this.dead = true;
    clearTimeout(this.held);
    if (reset) this.down.resetAndDestroy();
    else this.down.end();
    this.up.destroy();
  }
}

export class Relay {
  // `servicePort`: where the service listens on 127.0.0.1; `random`: a seeded stream
  // (seeded.mjs) the faults are drawn from.
  constructor(servicePort, random, rates = RATES) {
    this.servicePort = servicePort;
    this.random = random;
    this.rates = rates;
    this.spoiling = false;
    this.links = new Set();
    this.linkCount = 0;
    this.sockets = new Set(); // every socket of the relay not closed yet
    this.planned = [];        // {method, path, fault} of exchanges to come
    this.servers = [];
    this.outageUntil = 0;
    this.exchanges = []; // {n, phone, link, method, path, fault, ms, status, outcome, ...}
    this.outages = [];   // {at, ms, phone, reset, refused}
    this.stalls = [];    // exchanges the service answered 408 though it had them whole
    this.unasked = [];   // bytes the service sent with no request on the connection
  }

  // An entrance for one phone: the address of the app through the relay.
  async entrance(phone) {
    const server = net.createServer((socket) => {
      this.track(socket);
      if (Date.now() < this.outageUntil) {
        this.outages.at(-1).refused += 1;
        socket.on("error", () => {});
        return socket.resetAndDestroy();
      }
      this.links.add(new Link(this, phone, socket));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    this.servers.push(server);
    return `http://127.0.0.1:${server.address().port}/waiter/`;
  }

  // The next exchange of `method` `path` gets `fault`, without a draw.
  plan(method, path, fault) {
    this.planned.push({ method, path, fault });
  }

  // An exchange whose request arrived whole, with its fault planned or drawn. Every spoilable exchange
  // draws the same count of numbers, so that the faults follow the seed exchange by exchange.
  begin(link, method, path) {
    const ex = { n: this.exchanges.length + 1, phone: link.phone, link: link.id, nth: ++link.asked, method, path,
                 fault: "pass", at: Date.now(), status: 0, outcome: null };
    this.exchanges.push(ex);
    const planned = this.planned.findIndex((p) => p.method === method && p.path === path);
    if (planned >= 0) {
      ex.fault = this.planned.splice(planned, 1)[0].fault;
      return ex;
    }
    if (!this.spoiling || path.startsWith("/waiter/") || path === "/events") return ex;
    ex.drawn = true;
    const [pick, length, when] = [this.random.next(), this.random.next(), this.random.next()];
    let edge = 0;
    for (const [fault, rate] of Object.entries(this.rates)) {
      edge += rate;
      if (pick < edge) {
        ex.fault = fault;
        break;
      }
    }
    if (ex.fault === "delay") ex.ms = Math.round(DELAY[0] + length * (DELAY[1] - DELAY[0]));
    if (ex.fault === "wifi") {
      ex.ms = Math.round(OUTAGE[0] + length * (OUTAGE[1] - OUTAGE[0]));
      ex.when = when < 0.5 ? "before" : "after";
    }
    return ex;
  }

  wifiGone(ex) {
    this.outageUntil = Date.now() + ex.ms;
    this.outages.push({ at: Date.now(), ms: ex.ms, phone: ex.phone, reset: this.links.size, refused: 0 });
    for (const link of this.links) {
      const under = link.exchange;
      if (under && under !== ex && !under.outcome) under.outcome = "lost with the Wi-Fi";
      link.close(true);
    }
    this.links.clear();
  }

  track(socket) {
    this.sockets.add(socket);
    socket.on("close", () => this.sockets.delete(socket));
    return this;
  }

  // With what may tell why: the request's place on its connection, and the connections open.
  stall(ex) {
    this.stalls.push({ ...ex, waited: Date.now() - ex.forwarded, open: this.links.size });
  }

  // Counts of the exchanges by fault and outcome.
  summary() {
    const count = (key) => this.exchanges.reduce((all, ex) => ((all[key(ex)] = (all[key(ex)] ?? 0) + 1), all), {});
    return {
      exchanges: this.exchanges.length,
      spoilable: this.exchanges.filter((ex) => ex.drawn).length,
      faults: count((ex) => ex.fault),
      outcomes: count((ex) => ex.outcome ?? "under way at the end"),
      outages: this.outages.length,
      outageMs: this.outages.reduce((s, o) => s + o.ms, 0),
      refusedDuringOutages: this.outages.reduce((s, o) => s + o.refused, 0),
      stalls: this.stalls.length,
      unasked: this.unasked.length,
    };
  }

  close() {
    this.spoiling = false;
    for (const link of this.links) link.close(true);
    this.links.clear();
    for (const socket of this.sockets) socket.destroy();
    return Promise.all(this.servers.map((s) => new Promise((resolve) => s.close(resolve))));
  }
}
