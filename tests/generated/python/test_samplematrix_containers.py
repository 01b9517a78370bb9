"""The sample-value matrix over the Imaris and OME-Zarr rows of matrix_containers.py: every
row converted by `orvanta convert`, read by the Python readers and created by the front end
gives the values its file holds, or the same one-line refusal (samplematrix.py)."""

import unittest

import matrix_containers
import samplematrix


class SampleMatrixContainersTest(samplematrix.MatrixCase):
    def test_every_row(self):
        self.check_rows(matrix_containers.ROWS)


if __name__ == "__main__":
    unittest.main()
