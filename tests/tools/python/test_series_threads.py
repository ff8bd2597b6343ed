"""korvan-series and KORVAN_THREADS: the workers of --independent -j N
(N > 1) run korvan on one thread each, since they share the cores already;
where it fits one pattern at a time the setting is passed on as it is."""
import os
import unittest

from korvan import seriescli


def threads_seen(_):
    """KORVAN_THREADS as a worker's korvan would find it."""
    return os.environ.get("KORVAN_THREADS")


class WorkerThreads(unittest.TestCase):
    def setUp(self):
        self.saved = os.environ.get("KORVAN_THREADS")
        os.environ["KORVAN_THREADS"] = "6"

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("KORVAN_THREADS", None)
        else:
            os.environ["KORVAN_THREADS"] = self.saved

    def test_several_workers_run_korvan_on_one_thread(self):
        with seriescli.pool(3) as workers:
            seen = set(workers.map(threads_seen, range(6)))
        self.assertEqual(seen, {"1"})
        # The program itself keeps the setting.
        self.assertEqual(os.environ["KORVAN_THREADS"], "6")

    def test_one_worker_passes_the_setting_on(self):
        with seriescli.pool(1) as workers:
            seen = set(workers.map(threads_seen, range(3)))
        self.assertEqual(seen, {"6"})

    def test_unset_stays_unset_for_one_worker(self):
        os.environ.pop("KORVAN_THREADS")
        with seriescli.pool(1) as workers:
            seen = set(workers.map(threads_seen, range(2)))
        self.assertEqual(seen, {None})


if __name__ == "__main__":
    unittest.main()
