"""matplotlib for the drawings of the command line and of a network: its
classes (or an error saying how to install it), the check of a --plot path
before any work, and a figure saved into an output of ductrix.files."""

import os


class PlotError(Exception):
    """A drawing that cannot be made: matplotlib (or, for the interactive
    page, plotly) is not installed, or cannot write the format the file name
    asks for."""


def matplotlib_classes():
    try:
        from matplotlib.backends.backend_agg import FigureCanvasAgg
        from matplotlib.figure import Figure
    except ImportError:
        raise PlotError("--plot needs matplotlib, which is not installed "
                        "(pip install matplotlib)")
    return FigureCanvasAgg, Figure


def check_plot(path):
    """Refuse a --plot path matplotlib cannot write, before any work."""
    FigureCanvasAgg, Figure = matplotlib_classes()
    extension = os.path.splitext(path)[1][1:].lower()
    formats = FigureCanvasAgg(Figure()).get_supported_filetypes()
    if not extension:
        raise PlotError("--plot %s: the file name needs a suffix naming its format (%s)"
                        % (path, ", ".join("." + name for name in sorted(formats))))
    if extension not in formats:
        raise PlotError("--plot %s: matplotlib cannot write .%s files; use one of %s"
                        % (path, extension, ", ".join("." + name for name in sorted(formats))))


def save_figure(figure, output, laid_out=False):
    """Lay ``figure`` out (unless it is ``laid_out`` already: a drawing whose
    labels were placed on its final layout) and write it into ``output`` (an
    Output of ductrix.files: under its temporary name, in its target's format)."""
    if not laid_out:
        figure.tight_layout()
    try:
        # The format is the target's suffix, not the temporary file's.
        with output.open() as out:
            figure.savefig(out, dpi=100, format=os.path.splitext(output.path)[1][1:].lower())
    except OSError as error:
        raise output.error(error)
