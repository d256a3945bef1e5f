#!/usr/bin/env python3
"""Relays SNMP datagrams between managers and one agent, counting them.

Listens on RELAY:161 and forwards every datagram to AGENT:161, and every
answer back to the manager that asked, from RELAY:161 (so the manager sees
the answer come from where it sent). It prints a line for every request
forwarded, "request N", and for every answer relayed, "answer MS" with the
milliseconds the agent took since the last request from that manager.
Loopback only; standard library only.

Usage: udp_count_relay.py RELAY AGENT
"""
import ipaddress
import select
import socket
import sys
import time


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    relay, agent = sys.argv[1], sys.argv[2]
    for address in (relay, agent):
        if not ipaddress.ip_address(address).is_loopback:
            sys.exit("udp_count_relay: loopback addresses only")
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind((relay, 161))
    upstream = {}  # manager's (address, port) -> its socket towards the agent
    managers = {}  # that socket -> the manager
    requests = 0
    asked = {}  # manager's socket towards the agent -> when it last sent
    while True:
        for s in select.select([front] + list(managers), [], [])[0]:
            data, peer = s.recvfrom(65535)
            if s is front:
                up = upstream.get(peer)
                if up is None:
                    up = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    up.bind((relay, 0))
                    upstream[peer] = up
                    managers[up] = peer
                up.sendto(data, (agent, 161))
                asked[up] = time.monotonic()
                requests += 1
                print("request", requests, flush=True)
            elif peer == (agent, 161):
                front.sendto(data, managers[s])
                took = (time.monotonic() - asked.get(s, time.monotonic())) * 1000
                print(f"answer {took:.3f}", flush=True)


if __name__ == "__main__":
    main()
