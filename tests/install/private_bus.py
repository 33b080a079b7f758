"""A DDS bus for one test process: the installed bus programs need one to
start, and must meet nobody else's on it."""
import os


def bus_of_its_own():
    """CYCLONEDDS_URI for a DDS domain on the loopback interface that no other
    process uses."""
    return ('<CycloneDDS><Domain Id="%d"><General><Interfaces><NetworkInterface name="lo"/>'
            '</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery><Tag>'
            'quibo-install-%d</Tag><ParticipantIndex>auto</ParticipantIndex></Discovery>'
            '</Domain></CycloneDDS>' % (1 + os.getpid() % 200, os.getpid()))
